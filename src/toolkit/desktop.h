// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tivora::toolkit {

// Hands a URL to the desktop's web browser and returns at once. The URL travels as the one
// argument of a process started without a shell, exactly as composed.
void openExternal(const QString& url);

}  // namespace tivora::toolkit
