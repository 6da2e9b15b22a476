// SPDX-License-Identifier: MIT
#include "toolkit/desktop.h"

#include <QProcess>

namespace tivora::toolkit {

void openExternal(const QString& url)
{
#if defined(Q_OS_WIN)
    const QString launcher = QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    const QString launcher = QStringLiteral("open");
#else
    const QString launcher = QStringLiteral("xdg-open");
#endif
    QProcess::startDetached(launcher, {url});
}

}  // namespace tivora::toolkit
