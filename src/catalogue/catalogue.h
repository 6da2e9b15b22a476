// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tivora::catalogue {

inline constexpr int kCatalogueSize = 939;

// One entry of the channel tree. The index of an item is its position in the catalogue.
struct CatalogueItem {
    std::string_view text;  // UTF-8
    int level = 1;          // 1 to 3
    std::uint32_t stateWord = 0;
};

extern const std::array<CatalogueItem, kCatalogueSize> kChannelCatalogue;

enum class ItemKind { NoItem, CategoryHead, RegionHead, ChannelLeaf, LinkLeaf };

// Read-only access by catalogue index; every kind is derived from the levels and the texts.
class ChannelCatalogue final {
public:
    static constexpr int size() { return kCatalogueSize; }
    static bool contains(int index) { return index >= 0 && index < kCatalogueSize; }
    static const CatalogueItem& item(int index) { return kChannelCatalogue.at(static_cast<std::size_t>(index)); }

    static bool hasChildren(int index);
    static ItemKind kind(int index);
    // The run of digits that begins a channel leaf's text; empty for any other index.
    static std::string_view channelCode(int index);
};

}  // namespace tivora::catalogue
