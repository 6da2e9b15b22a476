# SPDX-License-Identifier: MIT
# The endpoint settings: the only configuration of the program, fixed when it is built.
# Each base URL is a scheme and a host (with an optional port) and nothing else, because every
# address the program composes is one of them followed directly by a literal path.

set(_tivora_host_regex "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*")

function(tivora_check_base_url name)
    set(value "${${name}}")
    if(NOT value MATCHES "^https?://${_tivora_host_regex}(:[0-9]+)?$")
        message(FATAL_ERROR
            "${name} is '${value}', which is not a base URL. Expected http:// or https:// followed by a "
            "host name and an optional :port, with no path and no trailing slash, "
            "e.g. -D${name}=https://portal.example.org")
    endif()
    if(value MATCHES ":([0-9]+)$")
        if(CMAKE_MATCH_1 LESS 1 OR CMAKE_MATCH_1 GREATER 65535)
            message(FATAL_ERROR "${name} is '${value}', whose port is out of range. Expected a port from 1 to 65535.")
        endif()
    endif()
endfunction()

function(tivora_check_host name)
    set(value "${${name}}")
    if(NOT value MATCHES "^${_tivora_host_regex}$")
        message(FATAL_ERROR
            "${name} is '${value}', which is not a bare host name. Expected a host name alone, without "
            "scheme, port, path or slash, e.g. -D${name}=portal.example.org")
    endif()
endfunction()

# Defaults point at the demo portal that ./run.sh starts on the loopback interface.
set(TIVORA_PORTAL_BASE_URL "http://127.0.0.1:8731" CACHE STRING "Base URL of the TV portal (scheme and host)")
set(TIVORA_FORUM_BASE_URL "http://127.0.0.1:8732" CACHE STRING "Base URL of the portal's forum")
set(TIVORA_SCHEDULE_BLOG_BASE_URL "http://127.0.0.1:8733" CACHE STRING "Base URL of the live-schedule blog")
set(TIVORA_TV_GUIDE_BASE_URL "http://127.0.0.1:8734" CACHE STRING "Base URL of the TV guide site")
set(TIVORA_CHAT_SERVICE_BASE_URL "http://127.0.0.1:8735" CACHE STRING "Base URL of the hosted chat service")
set(TIVORA_PORTAL_HOST "127.0.0.1" CACHE STRING "The portal's bare host name (the chat room's identity)")

foreach(setting IN ITEMS TIVORA_PORTAL_BASE_URL TIVORA_FORUM_BASE_URL TIVORA_SCHEDULE_BLOG_BASE_URL
                         TIVORA_TV_GUIDE_BASE_URL TIVORA_CHAT_SERVICE_BASE_URL)
    tivora_check_base_url(${setting})
endforeach()
tivora_check_host(TIVORA_PORTAL_HOST)
