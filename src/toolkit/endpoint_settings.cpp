// SPDX-License-Identifier: MIT
#include "toolkit/endpoint_settings.h"

namespace tivora::toolkit {

// Turns table addresses into full URLs. An endpoint picks one of the configured strings, and the
// literal path goes between the base and the optional tail. None yields an empty string, so an
// address without a tail ends at its path.
QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString settingText(const EndpointSettings& settings, Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::None:
        return {};
    case Endpoint::Portal:
        return settings.portalBaseUrl;
    case Endpoint::Forum:
        return settings.forumBaseUrl;
    case Endpoint::ScheduleBlog:
        return settings.scheduleBlogBaseUrl;
    case Endpoint::TvGuide:
        return settings.tvGuideBaseUrl;
    case Endpoint::ChatService:
        return settings.chatServiceBaseUrl;
    case Endpoint::PortalHost:
        return settings.portalHost;
    }
    return {};
}

QString compose(const Address& address, const EndpointSettings& settings)
{
    // The parts are joined untouched, so slashes must already be in them: base "a/", path "b?h="
    // and tail "c" give "a/b?h=c".
    return settingText(settings, address.base) + fromUtf8(address.path) + settingText(settings, address.tail);
}

}  // namespace tivora::toolkit
