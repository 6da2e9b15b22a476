// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QWebEngineView;

namespace tivora::test {

// How long a script's answer is waited for unless a test says otherwise.
inline constexpr int kScriptTimeout = 15000;

// A pane of its own on the test program's web context, its page made at once, as the program's
// tests have always used one. The caller owns it.
QWebEngineView* newPane();

// A pane shown on its own, as the windows show theirs.
std::unique_ptr<QWebEngineView> shownPane(QSize size = QSize(800, 600));

// Runs a script in the view's page and waits for its result; nothing when no answer came in time.
std::optional<QVariant> evaluate(QWebEngineView& view, const QString& script, int timeout = kScriptTimeout);

// The script's result as text; empty when no answer came in time.
QString evaluateText(QWebEngineView& view, const QString& script, int timeout = kScriptTimeout);

// The centre of an element of the page, in the view's coordinates.
std::optional<QPoint> centreOf(QWebEngineView& view, const QString& id);

// Clicks the way a user does: mouse press and release at the element's centre, on the widget that
// receives the view's input. False when the element or that widget could not be found.
bool clickElement(QWebEngineView& view, const QString& id);

}  // namespace tivora::test
