// SPDX-License-Identifier: MIT
#include "toolkit/properties.h"

#include "toolkit/controls.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace tivora::toolkit {

namespace {

// Lets callers read, change and listen to widgets through plain QWidget pointers, casting to the
// concrete class where one is needed. The caption and content functions tolerate a widget of
// another class, while the tree functions and event binders need the right one. Tree rows are
// known by the position fillTree() stores in each item under this role, which the selection
// functions read back.
constexpr int kPositionRole = Qt::UserRole + 1;

QTreeWidget* asTree(const QWidget* control) { return qobject_cast<QTreeWidget*>(const_cast<QWidget*>(control)); }

}  // namespace

int left(const QWidget* control) { return control->x(); }
int top(const QWidget* control) { return control->y(); }
int height(const QWidget* control) { return control->height(); }
void setLeft(QWidget* control, int left) { control->move(left, control->y()); }
void setTop(QWidget* control, int top) { control->move(control->x(), top); }
void setHeight(QWidget* control, int height) { control->resize(control->width(), height); }
// Reads the control's own flag: isVisible() would also be false while a parent is hidden.
bool isShown(const QWidget* control) { return !control->isHidden(); }
void setShown(QWidget* control, bool visible) { control->setVisible(visible); }

QString caption(const QWidget* button)
{
    const auto* b = qobject_cast<const QAbstractButton*>(button);
    return b ? b->text() : QString();
}

void setCaption(QWidget* button, const QString& caption)
{
    if (auto* b = qobject_cast<QAbstractButton*>(button))
        b->setText(caption);
}

QString content(const QWidget* editBox)
{
    const auto* box = qobject_cast<const QLineEdit*>(editBox);
    return box ? box->text() : QString();
}

void setContent(QWidget* editBox, const QString& content)
{
    if (auto* box = qobject_cast<QLineEdit*>(editBox))
        box->setText(content);
}

void fillTree(QWidget* control, int count, const std::function<TreeRow(int)>& row)
{
    QTreeWidget* tree = asTree(control);
    std::vector<QTreeWidgetItem*> parents;  // parents[level - 1]: the latest item of that level
    for (int position = 0; position < count; ++position) {
        const TreeRow r = row(position);
        // Clamps the level between 1 and one below the latest item: straight after a level 1 row,
        // a row asking for level 4 becomes level 2.
        const auto level = std::min(static_cast<std::size_t>(std::max(1, r.level)), parents.size() + 1);
        // Cuts the branch back to the new row's parent: with items held for levels 1, 2 and 3, a
        // level 2 row keeps just the first. The clamp above means this can't grow the vector with
        // null parents.
        parents.resize(level - 1);
        auto* item = parents.empty() ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parents.back());
        item->setText(0, fromUtf8(r.text));
        item->setData(0, kPositionRole, position);
        parents.push_back(item);
    }
}

int selectedItem(const QWidget* control)
{
    const QList<QTreeWidgetItem*> selected = asTree(control)->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->data(0, kPositionRole).toInt();
}

// Handlers bound by onSelectionChanged() hear of this change, unlike with showSelected(). A
// position that no item carries leaves the selection alone.
void selectItem(QWidget* control, int position)
{
    QTreeWidget* tree = asTree(control);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, kPositionRole).toInt() == position) {
            tree->setCurrentItem(*it);
            return;
        }
    }
}

void showSelected(QWidget* control, int position)
{
    QTreeWidget* tree = asTree(control);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, kPositionRole).toInt() == position) {
            // The current item can be unselected, so both states are checked.
            if (tree->currentItem() != *it || !(*it)->isSelected()) {
                // Silences the tree's own signals until the end of this block. The selection model
                // is a separate object, so the view still follows the change.
                const QSignalBlocker quiet(tree);
                tree->setCurrentItem(*it);
            }
            // Also needed when the item was already selected, as it may have been scrolled out of
            // sight.
            tree->scrollToItem(*it);
            return;
        }
    }
}

void onClicked(QWidget* button, QObject* context, std::function<void()> handler)
{
    QObject::connect(qobject_cast<QAbstractButton*>(button), &QAbstractButton::clicked, context,
                     [handler = std::move(handler)] { handler(); });
}

void onSelectionChanged(QWidget* tree, QObject* context, std::function<void(SelectionChange)> handler)
{
    auto* control = qobject_cast<TreeControl*>(tree);
    QObject::connect(control, &QTreeWidget::itemSelectionChanged, context, [control, handler = std::move(handler)] {
        // The tree is asked while its signal is being delivered, and the keyboard wins if both
        // states hold.
        handler(control->isMovingByKeyboard()  ? SelectionChange::KeyboardMove
                : control->isMovingByPointer() ? SelectionChange::PointerMove
                                               : SelectionChange::Choice);
    });
}

void onConfirmed(QWidget* tree, QObject* context, std::function<void()> handler)
{
    QObject::connect(qobject_cast<TreeControl*>(tree), &TreeControl::confirmed, context, std::move(handler));
}

void onFindTyped(QWidget* tree, QObject* context, std::function<void(const QString&)> handler)
{
    QObject::connect(qobject_cast<TreeControl*>(tree), &TreeControl::findTyped, context, std::move(handler));
}

void onLeftButtonPressed(QWidget* editBox, QObject* context, std::function<void()> handler)
{
    // The signal belongs to NumberBox, so a plain QLineEdit, enough for content(), won't do here.
    QObject::connect(qobject_cast<NumberBox*>(editBox), &NumberBox::leftButtonPressed, context, std::move(handler));
}

}  // namespace tivora::toolkit
