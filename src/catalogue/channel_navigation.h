// SPDX-License-Identifier: MIT
#pragma once

#include "toolkit/endpoint_settings.h"

#include <QString>

namespace tivora::catalogue {

// What choosing a catalogue entry does.
struct EntryAction {
    enum class Kind { Nothing, LoadInPlaybackPane, OpenInBrowser };
    Kind kind = Kind::Nothing;
    QString url;

    friend bool operator==(const EntryAction&, const EntryAction&) = default;
};

// Heads (and any number that names no item) do nothing, channel leaves load their channel page,
// and each link leaf does what its row says.
EntryAction actionOfIndex(int index, const toolkit::EndpointSettings& settings);

// The portal's page for a channel code, the code inserted exactly as given.
QString channelPage(const QString& code, const toolkit::EndpointSettings& settings);

// The portal's list of channel codes.
QString channelCodeListPage(const toolkit::EndpointSettings& settings);

}  // namespace tivora::catalogue
