// SPDX-License-Identifier: MIT
#include "catalogue/channel_navigation.h"

#include "catalogue/catalogue.h"

#include <array>

namespace tivora::catalogue {

namespace {

using toolkit::Address;
using toolkit::Endpoint;
using Kind = EntryAction::Kind;

struct LinkLeaf {
    // Position in the catalogue, matched by number alone: adding or removing an entry ahead of a
    // link leaf shifts it, and its row here must be renumbered.
    int index;
    Kind kind;
    Address address;
};

// The leaves whose text is not a channel; paths exactly as the portal spells them.
constexpr std::array<LinkLeaf, 10> kLinkLeaves{{
    {22, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/sop.htm"}},
    {596, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/sop.htm"}},
    {891, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/qatar.htm"}},
    {892, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/octo.htm"}},
    {893, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/addo.htm"}},
    {894, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/Syri.htm"}},
    {895, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/alha.htm"}},
    {896, Kind::OpenInBrowser, {Endpoint::Portal, "/ppother/2m.htm"}},
    {937, Kind::LoadInPlaybackPane, {Endpoint::Portal, "/soft/2st.htm"}},
    {938, Kind::OpenInBrowser, {Endpoint::Forum, "/thread-5821-1-1.html"}},
}};

}  // namespace

QString channelPage(const QString& code, const toolkit::EndpointSettings& settings)
{
    // The path brings its own leading slash, so the base URL is expected without one at its end.
    // The code stays text, which keeps leading zeros: "005" gives "/soft/005.htm".
    return settings.portalBaseUrl + QStringLiteral("/soft/") + code + QStringLiteral(".htm");
}

QString channelCodeListPage(const toolkit::EndpointSettings& settings)
{
    return toolkit::compose({Endpoint::Portal, "/pd.htm"}, settings);
}

EntryAction actionOfIndex(int index, const toolkit::EndpointSettings& settings)
{
    // The kind comes from the tree's levels and texts, so a channel leaf needs no row in the
    // table; only link leaves are looked up there.
    switch (ChannelCatalogue::kind(index)) {
    case ItemKind::ChannelLeaf:
        return {Kind::LoadInPlaybackPane,
                channelPage(toolkit::fromUtf8(ChannelCatalogue::channelCode(index)), settings)};
    case ItemKind::LinkLeaf:
        for (const LinkLeaf& leaf : kLinkLeaves) {
            if (leaf.index == index)
                return {leaf.kind, toolkit::compose(leaf.address, settings)};
        }
        // A link leaf without a row in the table gets the default action, Nothing with an empty
        // URL.
        return {};
    // These kinds are spelled out instead of using a default label, so a compiler can warn when a
    // new ItemKind is not handled.
    case ItemKind::NoItem:
    case ItemKind::CategoryHead:
    case ItemKind::RegionHead:
        return {};
    }
    // Reached only with a value outside the enumerators; it keeps every path returning an action.
    return {};
}

}  // namespace tivora::catalogue
