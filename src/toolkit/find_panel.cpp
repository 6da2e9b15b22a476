// SPDX-License-Identifier: MIT
#include "toolkit/find_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tivora::toolkit {

// Lets the user type a query and choose from a result list without the focus leaving the field.
// Each change of the text goes out as queryChanged, and the owner answers with setRows or
// setMessage. An event filter on the field turns its keys into list movement, a choice or a
// dismissal. The row count ties these together: it stays 0 while a message fills the list, so that
// message can't be chosen as a row.
FindPanel::FindPanel(QWidget* parent)
    : QFrame(parent), m_field(new QLineEdit(this)), m_summary(new QLabel(this)), m_list(new QListWidget(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_field);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);

    m_field->setClearButtonEnabled(true);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setVisible(false);  // until there is something to count
    // The focus stays in the field: the list is moved in from there, and clicked.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setUniformItemSizes(true);

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, &FindPanel::queryChanged);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_rowCount)
            Q_EMIT rowChosen(row);
    });
}

void FindPanel::openOver(QWidget* control)
{
    QWidget* focused = QApplication::focusWidget();
    // Opening an already open panel keeps the first remembered widget; otherwise the panel's own
    // field could become the place to return to.
    if (!isOpen() && focused && focused != this && !isAncestorOf(focused))
        m_focusBefore = focused;
    setGeometry(control->geometry());
    raise();
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindPanel::openOver(QWidget* control, const QString& text)
{
    openOver(control);
    // QLineEdit emits textChanged only for a different text, so an unchanged query is announced by
    // hand; the owner hears of it exactly once either way.
    if (m_field->text() == text)
        Q_EMIT queryChanged(text);
    else
        m_field->setText(text);
}

void FindPanel::dismiss()
{
    if (!isOpen())
        return;
    // Taken out before hiding, so the next opening starts with nothing remembered. The QPointer is
    // null if that widget was destroyed meanwhile.
    const QPointer<QWidget> back = std::exchange(m_focusBefore, nullptr);
    hide();
    if (back && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
    Q_EMIT dismissed();
}

void FindPanel::closeIfLeft()
{
    const QWidget* now = QApplication::focusWidget();
    // Runs from a queued call, so the panel may already be closed. No focus widget, or one in
    // another window, leaves it open.
    if (isOpen() && now && !isAncestorOf(now) && now->window() == window()) {
        // The user has already chosen where the focus goes, so it isn't pulled back.
        m_focusBefore.clear();
        hide();
        Q_EMIT dismissed();
    }
}

QString FindPanel::query() const { return m_field->text(); }

// The item that carries a message isn't a row, so it counts as -1 here.
int FindPanel::currentRow() const { return m_rowCount > 0 ? m_list->currentRow() : -1; }

void FindPanel::setRows(const QList<FindRow>& rows, const QString& summary)
{
    m_list->clear();
    m_rowCount = static_cast<int>(rows.size());
    for (const FindRow& row : rows) {
        auto* item = new QListWidgetItem(row.detail.isEmpty() ? row.text : row.text + u'\n' + row.detail, m_list);
        // The line break that separates the two lines on screen becomes a comma for speech and the
        // tooltip.
        const QString spoken = row.detail.isEmpty() ? row.text : row.text + u'，' + row.detail;
        item->setData(Qt::AccessibleTextRole, spoken);
        item->setToolTip(spoken);
    }
    if (m_rowCount > 0)
        m_list->setCurrentRow(0);
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    announce(summary);
}

void FindPanel::setMessage(const QString& message)
{
    m_list->clear();
    m_rowCount = 0;
    auto* item = new QListWidgetItem(message, m_list);
    // Enabled but not selectable, so the message can't be highlighted like a result.
    item->setFlags(Qt::ItemIsEnabled);
    m_summary->clear();
    m_summary->setVisible(false);
    announce(message);
}

// Where Qt has announcements (6.8), the assistive tool reads the summary out; before that it
// hears it as the field's description, which changes with it.
void FindPanel::announce(const QString& summary)
{
    m_field->setAccessibleDescription(summary);
    m_list->setAccessibleDescription(summary);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (isOpen() && !summary.isEmpty()) {
        QAccessibleAnnouncementEvent event(m_field, summary);
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void FindPanel::moveCurrent(int step)
{
    if (m_rowCount == 0)
        return;
    // The ends don't wrap: with 5 rows, Down on row 4 gives 5, clamped back to 4. The check above
    // keeps the upper bound from falling to -1, below the lower one.
    const int row = std::clamp(m_list->currentRow() + step, 0, m_rowCount - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

bool FindPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // The user has gone to another control of the window (a click, Tab): the panel is left
        // behind. The web engine giving a pane the focus by itself does not close it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Deferred to the event loop, so closeIfLeft judges where the focus ended up, not a change
        // still under way.
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QTimer::singleShot(0, this, &FindPanel::closeIfLeft);
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Escape and the list's keys belong to the field while it has the focus.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return ||
            key == Qt::Key_Enter) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress, handled
            // below, instead of triggering a shortcut of the window.
            event->accept();
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
        moveCurrent(-1);
        return true;
    case Qt::Key_Down:
        moveCurrent(1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The panel stays open after a choice; closing it is up to whoever handles the signal, who
        // must also accept -1.
        Q_EMIT rowChosen(currentRow());
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    default:
        return false;
    }
}

}  // namespace tivora::toolkit
