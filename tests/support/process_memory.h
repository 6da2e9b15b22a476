// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Proportional set size, in KiB, of a process and all its descendants (the web engine's helper
// processes included), read from /proc. 0 where /proc does not tell.
qint64 processTreePssKiB(qint64 pid);

// Private dirty memory, in KiB, of the same tree: pages written by these processes alone (heaps,
// stacks), which other programs mapping the same libraries do not change as they change PSS.
qint64 processTreePrivateDirtyKiB(qint64 pid);
