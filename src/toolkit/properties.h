// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string_view>

class QWidget;

namespace tivora::toolkit {

// Property reads and writes on a control by role. Positions are pixels in the parent's client area.
int left(const QWidget* control);
int top(const QWidget* control);
int height(const QWidget* control);
void setLeft(QWidget* control, int left);
void setTop(QWidget* control, int top);
void setHeight(QWidget* control, int height);
bool isShown(const QWidget* control);
void setShown(QWidget* control, bool visible);

// The caption of a button, read back exactly as last written.
QString caption(const QWidget* button);
void setCaption(QWidget* button, const QString& caption);

// The content of an edit box.
QString content(const QWidget* editBox);
void setContent(QWidget* editBox, const QString& content);

// The tree: one row per item, in order, each at its level (1 is the top). An item is named by
// its position among all items in that order, collapsed children included.
struct TreeRow {
    std::string_view text;
    int level = 1;
};
void fillTree(QWidget* tree, int count, const std::function<TreeRow(int)>& row);
int selectedItem(const QWidget* tree);  // -1 when nothing is selected
void selectItem(QWidget* tree, int position);
// Selects the item and brings it into view (its parents opened) without telling the handlers of
// onSelectionChanged: the tree follows what the program did for another reason.
void showSelected(QWidget* tree, int position);

// How a tree's selection came to change: walked onto with the keys, moved with the mouse button
// held (its press, a drag over the rows), or chosen by the program.
enum class SelectionChange { KeyboardMove, PointerMove, Choice };

// Events, each bound to a handler run with `context` as the receiver.
void onClicked(QWidget* button, QObject* context, std::function<void()> handler);
void onSelectionChanged(QWidget* tree, QObject* context, std::function<void(SelectionChange)> handler);
// Return or Enter on the tree's current item, or a click on it (pressed and released on that row).
void onConfirmed(QWidget* tree, QObject* context, std::function<void()> handler);
// Letters or Chinese text typed in the tree (digits stay the tree's); the tree no longer searches
// its rows for them itself.
void onFindTyped(QWidget* tree, QObject* context, std::function<void(const QString&)> handler);
void onLeftButtonPressed(QWidget* editBox, QObject* context, std::function<void()> handler);

}  // namespace tivora::toolkit
