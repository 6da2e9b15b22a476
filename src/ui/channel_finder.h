// SPDX-License-Identifier: MIT
#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tivora::catalogue {
struct ChannelEntry;
class SearchIndex;
}  // namespace tivora::catalogue

namespace tivora::toolkit {
class FindPanel;
}  // namespace tivora::toolkit

namespace tivora::ui {

// The find field over the channel tree: what is typed there is looked up in the search index,
// and a row chosen from the list plays as choosing its row in the tree does. Neither the panel nor
// the index exists before the first use; the index is built off the window's thread.
class ChannelFinder final : public QObject {
    Q_OBJECT
public:
    // `play` chooses a catalogue row the way the tree does.
    ChannelFinder(QWidget& tree, std::function<void(int index)> play, QObject* parent);
    Q_DISABLE_COPY_MOVE(ChannelFinder)

    // Opens the field with the last query, or with `text` typed in the tree. Only while the whole
    // tree is shown: the narrow and compact layouts keep it out of the window.
    void open();
    void openWith(const QString& text);

    // Nullptr before the first use.
    toolkit::FindPanel* panel() const { return m_panel; }
    bool isOpen() const;

private:
    using IndexPointer = std::shared_ptr<const catalogue::SearchIndex>;

    bool makePanel();
    void startIndex();
    void search(const QString& query);
    void choose(int row);

    QWidget& m_tree;
    std::function<void(int)> m_play;
    toolkit::FindPanel* m_panel = nullptr;
    QFutureWatcher<IndexPointer>* m_building = nullptr;
    IndexPointer m_index;
    std::vector<const catalogue::ChannelEntry*> m_matches;
    bool m_playFirstWhenReady = false;  // Return pressed before the index was there
};

}  // namespace tivora::ui
