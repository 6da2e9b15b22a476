// SPDX-License-Identifier: MIT
#include "web/page_dialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace tivora::web {

namespace {

QString siteName(const QUrl& origin)
{
    const QString host = origin.host();
    return host.isEmpty() ? QStringLiteral("网页") : cutPageText(host, kPageSiteNameLimit);
}

QDialog* createPrompt(const QString& message, const QString& defaultText, QWidget* owner)
{
    auto* input = new QInputDialog(owner);
    // The dialog makes its label on the first setLabelText, in automatic format; it is made
    // plain before the page's text reaches it.
    input->setLabelText(QString());
    if (auto* label = input->findChild<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    input->setLabelText(cutPageText(message, kPageMessageLimit));
    input->setTextValue(cutPageText(defaultText, kPageMessageLimit));
    input->setOkButtonText(QStringLiteral("确定"));
    input->setCancelButtonText(QStringLiteral("取消"));
    return input;
}

QDialog* createMessageBox(PageDialogKind kind, const QString& message, QWidget* owner)
{
    const auto buttons = kind == PageDialogKind::Confirm ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    // The text is set only once the box is plain: a text given to the constructor is first read
    // in the automatic format.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), QString(), buttons, owner);
    box->setTextFormat(Qt::PlainText);
    box->setText(cutPageText(message, kPageMessageLimit));
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (kind == PageDialogKind::Confirm)
        box->button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    return box;
}

}  // namespace

QString cutPageText(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit - 1;
    if (end > 0 && text.at(end - 1).isHighSurrogate())  // never half a character
        --end;
    return text.left(end) + u'…';
}

QDialog* createPageDialog(PageDialogKind kind, const QUrl& origin, const QString& message, const QString& defaultText,
                          QWidget* owner)
{
    QDialog* dialog = kind == PageDialogKind::Prompt ? createPrompt(message, defaultText, owner)
                                                     : createMessageBox(kind, message, owner);
    dialog->setObjectName(QStringLiteral("PageDialog"));
    dialog->setWindowTitle(QStringLiteral("来自 %1 的网页消息").arg(siteName(origin)));
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

bool pageDialogAccepted(PageDialogKind kind, int result)
{
    return result == (kind == PageDialogKind::Prompt ? int(QDialog::Accepted) : int(QMessageBox::Ok));
}

QString pageDialogText(const QDialog* dialog)
{
    const auto* input = qobject_cast<const QInputDialog*>(dialog);
    return input ? input->textValue() : QString();
}

}  // namespace tivora::web
