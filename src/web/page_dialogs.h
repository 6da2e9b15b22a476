// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QDialog;
class QUrl;
class QWidget;

namespace tivora::web {

enum class PageDialogKind { Alert, Confirm, Prompt };

// The longest text of a page's that a dialog shows; longer ones end in an ellipsis.
inline constexpr qsizetype kPageMessageLimit = 1000;
inline constexpr qsizetype kPageSiteNameLimit = 100;

// A text a page supplies, cut to `limit` characters with an ellipsis.
QString cutPageText(const QString& text, qsizetype limit);

// The dialog for a page's alert, confirm or prompt: modeless, beside `owner`, titled
// "来自 <site> 的网页消息". Every text in it comes from the page and is shown as plain text, so
// that nothing a page writes is read as markup (which would load images, local files included).
QDialog* createPageDialog(PageDialogKind kind, const QUrl& origin, const QString& message, const QString& defaultText,
                          QWidget* owner);

// Whether the dialog's result answers the page "OK", and the text of a prompt.
bool pageDialogAccepted(PageDialogKind kind, int result);
QString pageDialogText(const QDialog* dialog);

}  // namespace tivora::web
