// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tivora::toolkit {

// Hands a URL to the desktop's web browser and returns at once. The URL travels as the one
// argument of a process started without a shell, exactly as composed. When that process cannot be
// started, a non-modal message box over the active window shows the address.
void openExternal(const QString& url);

}  // namespace tivora::toolkit
