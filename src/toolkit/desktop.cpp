// SPDX-License-Identifier: MIT
#include "toolkit/desktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>

namespace tivora::toolkit {

namespace {

// Says which address could not be opened, beside the window the user was working in, without
// blocking it; the address can be selected and copied into a browser by hand.
void reportLaunchFailure(const QString& url)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法打开浏览器"),
                                QStringLiteral("无法启动桌面浏览器打开以下网址：\n") + url, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setTextFormat(Qt::PlainText);  // a page's address is never markup
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->show();
}

}  // namespace

void openExternal(const QString& url)
{
#if defined(Q_OS_WIN)
    const QString launcher = QStringLiteral("explorer");
#elif defined(Q_OS_MACOS)
    const QString launcher = QStringLiteral("open");
#else
    const QString launcher = QStringLiteral("xdg-open");
#endif
    if (!QProcess::startDetached(launcher, {url}))
        reportLaunchFailure(url);
}

}  // namespace tivora::toolkit
