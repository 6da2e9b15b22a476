// SPDX-License-Identifier: MIT
#include "catalogue/channel_order.h"

#include "catalogue/catalogue.h"
#include "toolkit/endpoint_settings.h"

#include <utility>

namespace tivora::catalogue {

namespace {

bool isChannelRow(int row) { return ChannelCatalogue::kind(row) == ItemKind::ChannelLeaf; }

// The first channel row from `row` on in steps of `step`, wrapping round; -1 in a tree without one.
int channelRowFrom(int row, int step)
{
    const int size = ChannelCatalogue::size();
    for (int i = 0; i < size; ++i, row += step) {
        // The remainder keeps the sign of a negative row, hence the added size: -1 becomes 938,
        // and 939 becomes 0. With at most size steps, the walk ends on the row it left, so a lone
        // channel finds itself.
        row = (row % size + size) % size;
        if (isChannelRow(row))
            return row;
    }
    return -1;
}

}  // namespace

int nextChannelRow(int row) { return channelRowFrom(ChannelCatalogue::contains(row) ? row + 1 : 0, 1); }

int previousChannelRow(int row)
{
    return channelRowFrom(ChannelCatalogue::contains(row) ? row - 1 : ChannelCatalogue::size() - 1, -1);
}

int firstRowWithCode(const QString& code)
{
    // channelCode() is empty for heads and link leaves, so an empty code would otherwise match the
    // first of them.
    if (code.isEmpty())
        return -1;
    const QByteArray wanted = code.toUtf8();
    for (int row = 0; row < ChannelCatalogue::size(); ++row) {
        if (ChannelCatalogue::channelCode(row) == std::string_view(wanted.constData(), wanted.size()))
            return row;
    }
    return -1;
}

ChannelChoice choiceOfRow(int row)
{
    if (!isChannelRow(row))
        return {};
    return {toolkit::fromUtf8(ChannelCatalogue::channelCode(row)), row};
}

// The typed code is kept even when no row has it; row is then -1 and the choice still counts as a
// channel.
ChannelChoice choiceOfCode(const QString& code) { return {code, firstRowWithCode(code)}; }

QString titleOf(const ChannelChoice& choice)
{
    if (isChannelRow(choice.row))
        return toolkit::fromUtf8(ChannelCatalogue::item(choice.row).text);
    return choice.code;
}

QString nameOf(const ChannelChoice& choice)
{
    if (!isChannelRow(choice.row))
        return {};
    // A code is all ASCII digits, so its length is the same in UTF-8 and in QString:
    // "513.凤凰卫视中文台(UUS)" leaves ".凤凰卫视中文台(UUS)", and the dot goes next.
    QString name = titleOf(choice).mid(toolkit::fromUtf8(ChannelCatalogue::channelCode(choice.row)).size());
    if (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.trimmed();
}

// By value: the choice may be this history's own one before.
void ChannelHistory::watch(ChannelChoice choice)
{
    // Equality covers code and row, so the same code chosen on another row is a new choice.
    if (!choice.isChannel() || choice == m_current)
        return;
    // A typed code without a row leaves m_row alone, so next() and previous() go on from the last
    // known row.
    if (choice.row >= 0)
        m_row = choice.row;
    // After leaveChannels() the current choice is empty; copying it would erase the channel
    // remembered as the one before.
    if (m_current.isChannel())
        m_before = m_current;
    m_current = std::move(choice);
}

void ChannelHistory::leaveChannels()
{
    // Without this check a second call in a row would overwrite m_before with an empty choice.
    if (!m_current.isChannel())
        return;
    m_before = m_current;
    m_current = {};
}

}  // namespace tivora::catalogue
