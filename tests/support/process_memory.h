// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Proportional set size, in KiB, of a process and all its descendants (the web engine's helper
// processes included), read from /proc. 0 where /proc does not tell.
qint64 processTreePssKiB(qint64 pid);
