// SPDX-License-Identifier: MIT
#pragma once

#include "support/local_http_server.h"
#include "toolkit/endpoint_settings.h"

// Settings that point the portal and the chat service at a local test server. The other sites
// are only ever handed to the (recording) browser, so they get distinct loopback addresses.
inline tivora::toolkit::EndpointSettings testSettings(const LocalHttpServer& server)
{
    return {
        .portalBaseUrl = server.baseUrl(),
        .forumBaseUrl = QStringLiteral("http://127.0.0.2:8732"),
        .scheduleBlogBaseUrl = QStringLiteral("http://127.0.0.3:8733"),
        .tvGuideBaseUrl = QStringLiteral("http://127.0.0.4:8734"),
        .chatServiceBaseUrl = server.baseUrl(),
        .portalHost = QStringLiteral("portal.example"),
    };
}
