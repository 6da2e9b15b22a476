// SPDX-License-Identifier: MIT
#pragma once

// What differs between the Qt WebEngine versions the program builds with (6.4 and 6.8): one place
// for every version check.

#include <QWebEnginePage>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

namespace tivora::web {

// Nobody is asked: every permission a page requests (camera, microphone, screen, location,
// notifications, clipboard, pointer lock, MIDI...) is refused at once; a request left unanswered
// would stay pending for ever.
inline void refuseAllPermissions(QWebEnginePage* page)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QObject::connect(page, &QWebEnginePage::permissionRequested, page,
                     [](QWebEnginePermission permission) { permission.deny(); });
#else
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                         page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     });
#endif
}

}  // namespace tivora::web
