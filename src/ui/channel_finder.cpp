// SPDX-License-Identifier: MIT
#include "ui/channel_finder.h"

#include "catalogue/search_index.h"
#include "toolkit/find_panel.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QThreadPool>

#include <utility>

namespace tivora::ui {

namespace {

// Looks up typed text in a channel index and plays the row picked from the matches. Opening goes
// through makePanel(), which on first use starts the index build on a pool thread and wires the
// panel's signals. Each query change runs search(), which refills m_matches along with the list,
// so choose() can use a list row as an index into it. Until the index arrives, search() shows a
// waiting message and choose() only remembers a Return.
QString summaryOf(std::size_t count) { return QStringLiteral("找到 %1 个频道").arg(count); }

}  // namespace

ChannelFinder::ChannelFinder(QWidget& tree, std::function<void(int)> play, QObject* parent)
    : QObject(parent), m_tree(tree), m_play(std::move(play))
{
}

bool ChannelFinder::isOpen() const { return m_panel && m_panel->isOpen(); }

void ChannelFinder::open()
{
    if (makePanel())
        m_panel->openOver(&m_tree);
}

void ChannelFinder::openWith(const QString& text)
{
    if (makePanel())
        m_panel->openOver(&m_tree, text);
}

bool ChannelFinder::makePanel()
{
    QWidget* area = m_tree.parentWidget();
    // Checked on each opening, not just the first, since a layout change can take the tree out of
    // view later.
    if (!m_tree.isVisible() || !area || !area->rect().contains(m_tree.geometry()))
        return false;
    if (m_panel)
        return true;
    // The finish handler uses m_panel unchecked; it runs from this thread's event loop, so not
    // before the assignment below.
    startIndex();
    m_panel = new toolkit::FindPanel(area);
    m_panel->setObjectName(QStringLiteral("频道查找"));
    m_panel->setAccessibleName(QStringLiteral("频道查找"));
    m_panel->field()->setAccessibleName(QStringLiteral("查找频道"));
    m_panel->field()->setPlaceholderText(QStringLiteral("频道名称、拼音或编号"));
    m_panel->list()->setAccessibleName(QStringLiteral("找到的频道"));
    connect(m_panel, &toolkit::FindPanel::queryChanged, this, [this](const QString& query) {
        m_playFirstWhenReady = false;
        search(query);
    });
    connect(m_panel, &toolkit::FindPanel::rowChosen, this, &ChannelFinder::choose);
    // A Return that waits for the index is taken back with the field.
    connect(m_panel, &toolkit::FindPanel::dismissed, this, [this] { m_playFirstWhenReady = false; });
    return true;
}

// About a third of a second of ICU's work on the first use, on a pool thread: the field takes
// keys meanwhile, and the list fills once the index is there.
void ChannelFinder::startIndex()
{
    auto promise = std::make_shared<QPromise<IndexPointer>>();
    m_building = new QFutureWatcher<IndexPointer>(this);
    // Connected before setFuture(), so that the finished signal cannot be missed.
    connect(m_building, &QFutureWatcherBase::finished, this, [this] {
        m_index = m_building->result();
        search(m_panel->query());
        // The exchange clears the flag even if the panel is closed, so an old Return cannot play
        // something later.
        if (std::exchange(m_playFirstWhenReady, false) && isOpen())
            choose(0);
    });
    m_building->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise] {
        promise->addResult(std::make_shared<const catalogue::SearchIndex>());
        promise->finish();
    });
}

void ChannelFinder::search(const QString& query)
{
    // Cleared before the early returns, so that choose() cannot play a match of an older query.
    m_matches.clear();
    if (query.trimmed().isEmpty()) {
        m_panel->setRows({}, QString());
        return;
    }
    if (!m_index) {
        m_panel->setMessage(QStringLiteral("正在准备频道列表…"));
        return;
    }
    m_matches = m_index->find(query);
    if (m_matches.empty()) {
        m_panel->setMessage(QStringLiteral("没有找到匹配的频道"));
        return;
    }
    QList<toolkit::FindRow> rows;
    rows.reserve(static_cast<qsizetype>(m_matches.size()));
    for (const catalogue::ChannelEntry* entry : m_matches)
        rows.append({entry->code + u' ' + entry->name, entry->heads.join(u'、')});
    m_panel->setRows(rows, summaryOf(m_matches.size()));
}

void ChannelFinder::choose(int row)
{
    if (row < 0 && !m_index && !m_panel->query().trimmed().isEmpty())
        m_playFirstWhenReady = true;
    // Also covers a remembered Return that matched nothing: choose(0) with no matches tests 0 < 0
    // and plays nothing.
    if (row >= 0 && static_cast<std::size_t>(row) < m_matches.size())
        m_play(m_matches[static_cast<std::size_t>(row)]->index);
}

}  // namespace tivora::ui
