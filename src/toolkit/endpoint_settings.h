// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <string_view>

namespace tivora::toolkit {

// The sites the program talks to; every address is one of them followed directly by a literal path.
struct EndpointSettings {
    QString portalBaseUrl;
    QString forumBaseUrl;
    QString scheduleBlogBaseUrl;
    QString tvGuideBaseUrl;
    QString chatServiceBaseUrl;
    QString portalHost;
};

enum class Endpoint { None, Portal, Forum, ScheduleBlog, TvGuide, ChatService, PortalHost };

// An address as the tables write it: a setting, a literal text, and optionally a second setting
// (the chat address ends in the portal's host name). Nothing is added between the parts.
struct Address {
    Endpoint base = Endpoint::None;
    std::string_view path;
    Endpoint tail = Endpoint::None;
};

QString fromUtf8(std::string_view text);
QString settingText(const EndpointSettings& settings, Endpoint endpoint);
QString compose(const Address& address, const EndpointSettings& settings);

}  // namespace tivora::toolkit
