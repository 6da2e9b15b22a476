# SPDX-License-Identifier: MIT
# The Qt headers nearly every file of a target includes, parsed once per target instead of once
# per file. Executables of one file each reuse the headers of the library they link
# (tivora_reuse_precompiled_headers), so no target parses them twice.
option(TIVORA_PRECOMPILED_HEADERS "Precompile the Qt headers every file includes" ON)

set(TIVORA_WIDGET_HEADERS <QObject> <QPointer> <QString> <QStringList> <QHash> <QTimer> <QUrl> <QWidget>
                          <functional> <memory> <utility>)
set(TIVORA_WEB_HEADERS ${TIVORA_WIDGET_HEADERS} <QWebEnginePage> <QWebEngineProfile> <QWebEngineView>)

function(tivora_precompile_headers target)
    if(TIVORA_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

function(tivora_reuse_precompiled_headers target from)
    if(TIVORA_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${from})
    endif()
endfunction()
