// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Makes a test clip with Debian's ffmpeg, run in `folder` with `arguments` (inputs, codecs and the
// output file) after "-nostdin -loglevel error -y". Empty when it did, else what went wrong.
QString makeTestMedia(const QString& folder, const QStringList& arguments);
