// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebEnginePage;

namespace tivora::web {

// What the pane's main video is doing. None: the pane shows no media (no video has played in the
// present document, or the document went).
enum class MainVideoState { None, Playing, Paused };
enum class MainVideoCommand { Play, Pause, PlayPause, Stop };  // Stop: pause (live TV cannot seek back)

// Follows a page's main video: the largest video (by its area on screen) that plays, in whatever
// frame; once it pauses it stays the main one until a larger one plays. One watcher script runs in
// an isolated world of every frame and reports, with a secret of this run, which of its frame's
// videos it would offer and what that one does; this object chooses among the frames. Commands
// and the filling of the view go to the frame that holds the video, relayed frame to frame with a
// second secret that only allows commands.
class MainVideoWatcher final : public QObject {
    Q_OBJECT
public:
    // Owned by the page.
    explicit MainVideoWatcher(QWebEnginePage* page);
    Q_DISABLE_COPY_MOVE(MainVideoWatcher)

    // How long a playing video may stand still before it counts as stalled (for the documents
    // that start from now on).
    void setStallWindow(int milliseconds);

    // The page's console messages pass here first: true for the watcher's own reports, which go
    // no further.
    bool takeConsoleMessage(const QString& message);

    MainVideoState state() const;
    qint64 area() const { return m_main.area; }
    bool isStalled() const { return m_main.isValid() && m_main.activity == Activity::Stalled; }
    void control(MainVideoCommand command);
    void setFillsView(bool fills);
    bool fillsView() const { return m_fillsView; }

Q_SIGNALS:
    void stateChanged(tivora::web::MainVideoState state);
    // The main video advances (again, or another one became the main one).
    void playing();
    // The main video has stood still for the stall window, neither paused nor ended.
    void stalled();
    // The page's main frame has a new document: nothing of the last one plays any more.
    void documentChanged();

private:
    enum class Activity { Playing, Paused, Stalled };
    struct Offer {
        QString frame;
        QString video;
        Activity activity = Activity::Paused;
        qint64 area = 0;
        bool isValid() const { return !frame.isEmpty(); }
        bool isSameVideo(const Offer& other) const { return frame == other.frame && video == other.video; }
    };

    void installScript();
    void forgetDocument();
    void choose();
    void sendFill();
    void send(const QString& messageJson);

    QPointer<QWebEnginePage> m_page;
    QString m_reportNonce;
    QString m_commandNonce;
    int m_stallWindowMs = 10000;
    QHash<QString, Offer> m_offers;  // by frame
    Offer m_main;
    bool m_fillsView = false;
};

}  // namespace tivora::web
