// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace tivora::catalogue {

// A channel the viewer chose: its code as it was given, and the tree row it was chosen on, or
// the first row with that code when it was typed; -1 where the tree has no row with it.
struct ChannelChoice {
    QString code;
    int row = -1;

    bool isChannel() const { return !code.isEmpty(); }
    friend bool operator==(const ChannelChoice&, const ChannelChoice&) = default;
};

// The rows Page Down and Page Up walk: channel rows only, in the tree's order, heads and link
// leaves passed by, wrapping round at both ends. From a row that is no channel (-1 included) they
// go to the next / previous channel row after / before it, from -1 to the first / the last.
int nextChannelRow(int row);
int previousChannelRow(int row);

// The first row whose channel has exactly this code ("005", not "5"); -1 when none has.
int firstRowWithCode(const QString& code);

ChannelChoice choiceOfRow(int row);
ChannelChoice choiceOfCode(const QString& code);

// The row's text as the tree shows it ("513.凤凰卫视中文台(UUS)"), the bare code where the tree
// has no row for the choice, empty for no channel.
QString titleOf(const ChannelChoice& choice);
// The channel's name without its code ("凤凰卫视中文台(UUS)"); empty where the tree has no row.
QString nameOf(const ChannelChoice& choice);

// The channel that plays and the one watched before it, and where Page Down and Page Up start:
// the row last chosen, also after a typed code the tree does not have.
class ChannelHistory final {
public:
    const ChannelChoice& current() const { return m_current; }
    const ChannelChoice& before() const { return m_before; }

    // The viewer chose a channel; the one that played becomes the one before (the same one
    // chosen again changes neither).
    void watch(ChannelChoice choice);
    // The pane went to a page that is no channel: nothing plays, and what did is the one before.
    void leaveChannels();

    ChannelChoice next() const { return choiceOfRow(nextChannelRow(m_row)); }
    ChannelChoice previous() const { return choiceOfRow(previousChannelRow(m_row)); }

private:
    ChannelChoice m_current;
    ChannelChoice m_before;
    int m_row = -1;
};

}  // namespace tivora::catalogue
