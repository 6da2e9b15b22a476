// SPDX-License-Identifier: MIT
#include "support/web_view_helpers.h"

#include "support/test_main.h"
#include "web/web_pane.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tivora::test {

// Makes panes on the shared web context and drives their pages from test code. evaluate() turns
// the engine's asynchronous script call into a waiting one; evaluateText() and centreOf() build on
// it, and clickElement() sends the mouse to the point centreOf() found.
QWebEngineView* newPane()
{
    return qobject_cast<QWebEngineView*>(
        &web::WebPane::create(webContext(), nullptr, web::WebPane::PageCreation::AtOnce).widget());
}

std::unique_ptr<QWebEngineView> shownPane(QSize size)
{
    std::unique_ptr<QWebEngineView> pane(newPane());
    pane->resize(size);
    pane->show();
    return pane;
}

std::optional<QVariant> evaluate(QWebEngineView& view, const QString& script, int timeout)
{
    // Shared with the callback, which may still run after a timeout has ended this function; a
    // plain local would be gone by then.
    auto result = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeout))
        return std::nullopt;
    return *result;
}

QString evaluateText(QWebEngineView& view, const QString& script, int timeout)
{
    return evaluate(view, script, timeout).value_or(QVariant()).toString();
}

std::optional<QPoint> centreOf(QWebEngineView& view, const QString& id)
{
    const auto value =
        evaluate(view, QStringLiteral("(function(){const r=document.getElementById('%1').getBoundingClientRect();"
                                      "return [r.left + r.width / 2, r.top + r.height / 2];})()")
                           .arg(id));
    // For an id the page lacks, the script throws and its result is no list, so the size check
    // fails.
    if (!value || value->toList().size() != 2)
        return std::nullopt;
    const QVariantList xy = value->toList();
    // Half pixels are rounded: left 10 and width 25 give 22.5, which becomes 23.
    return QPoint(qRound(xy.at(0).toDouble()), qRound(xy.at(1).toDouble()));
}

bool clickElement(QWebEngineView& view, const QString& id)
{
    const auto centre = centreOf(view, id);
    QWidget* input = view.focusProxy();
    if (!centre || !input)
        return false;
    QTest::mouseMove(input, *centre);
    QTest::mouseClick(input, Qt::LeftButton, {}, *centre);
    return true;
}

}  // namespace tivora::test
