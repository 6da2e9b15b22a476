// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"

namespace tivora::catalogue {

namespace {

// Compares against ASCII bounds only, so the bytes of a multi-byte UTF-8 character never count as
// digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ChannelCatalogue::hasChildren(int index)
{
    // Levels alone carry the tree: an entry is a head when the one right after it lies deeper. The
    // last index, 938, has no successor and so no children.
    return contains(index) && contains(index + 1) && item(index + 1).level > item(index).level;
}

ItemKind ChannelCatalogue::kind(int index)
{
    if (!contains(index))
        return ItemKind::NoItem;
    if (hasChildren(index))
        return item(index).level == 1 ? ItemKind::CategoryHead : ItemKind::RegionHead;
    const std::string_view text = item(index).text;
    return !text.empty() && isDigit(text.front()) ? ItemKind::ChannelLeaf : ItemKind::LinkLeaf;
}

std::string_view ChannelCatalogue::channelCode(int index)
{
    if (kind(index) != ItemKind::ChannelLeaf)
        return {};
    const std::string_view text = item(index).text;
    std::size_t length = 0;
    while (length < text.size() && isDigit(text[length]))
        ++length;
    // The view points into the catalogue's own text: "513.凤凰卫视中文台(UUS)" yields "513".
    return text.substr(0, length);
}

}  // namespace tivora::catalogue
