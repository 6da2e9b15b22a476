// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QWebEnginePage;

namespace tivora::web {

// What the pane's main video is doing. None: the pane shows no media (no video has played in the
// present document, or the document went).
enum class MainVideoState { None, Playing, Paused };
enum class MainVideoCommand { Play, Pause, PlayPause, Stop };  // Stop: pause (live TV cannot seek back)

// Follows a page's main video: the largest video the viewer can see (by its area on screen, clipped
// by every ancestor frame) that plays, in whatever frame; once it pauses it stays the main one until
// a larger one plays. One watcher script (main_video.js) runs in an isolated world of every frame and
// reports over the console, with a secret of this run, its frame's id and own secret, the child
// frames whose watchers said hello, and which of its frame's videos it would offer and what that one
// does; this object chooses among the frames. Commands and the filling of the view go down the frame
// tree to the frame that holds the video only, each hop checking a MAC made with its own secret.
//
// stateChanged is coalesced: whatever the page does, it is emitted at most once per
// kAnnounceIntervalMs, with the state then, and not at all when the state came back to what was
// last announced. playing() and stalled() follow the reports as they come.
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

    static constexpr int kAnnounceIntervalMs = 250;

    // The state as the reports have it now: stateChanged may follow it up to kAnnounceIntervalMs later.
    MainVideoState state() const;
    // The main video's area on screen in CSS pixels (its layout's area while it fills the view); 0 for
    // one in a frame the program cannot reach from the top.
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

    // A frame whose watcher announced itself, or that a parent's watcher named as its child.
    // Frames of the present and the last document the program keeps track of; a page that makes
    // more (or a script that says hello under ever new ids) adds no more.
    static constexpr int kMaxFrames = 256;
    struct Frame {
        QByteArray secret;    // empty until its own watcher announced it
        QString parent;       // empty for the top frame, or while no parent named it
        QString box;          // "LEFT TOP RIGHT BOTTOM" as its parent's watcher measured it
        bool boxDue = false;  // not yet sent to the frame
        int generation = 0;
    };

    void installScript();
    void newDocument(const QString& top, const QByteArray& secret);
    void forgetDocument();
    void takeOffer(const QString& frame, QStringView video, QStringView activity, qint64 area);
    void choose();
    void announceSoon();
    void announce();
    void sendFill();
    void sendBoxesSoon();
    void sendBoxes();
    // Whether `ancestor` is `frame` or stands above it in the tree as the watchers reported it.
    bool isAncestorOrSelf(const QString& ancestor, const QString& frame) const;
    // The frame ids from the top frame down to this one; empty when the chain is not known whole.
    QStringList routeTo(const QString& frame) const;
    void send(const QStringList& route, const QString& body);

    QPointer<QWebEnginePage> m_page;
    QString m_reportNonce;
    int m_stallWindowMs = 10000;
    QHash<QString, Frame> m_frames;  // by id
    QString m_top;
    int m_generation = 0;
    qint64 m_sequence = 0;
    QHash<QString, Offer> m_offers;  // by frame
    Offer m_main;
    bool m_fillsView = false;
    QStringList m_filledRoute;  // where the last fill went, for its undoing
    MainVideoState m_announced = MainVideoState::None;
    QTimer m_announceTimer;
    QTimer m_boxTimer;
    QElapsedTimer m_sinceAnnounced;
};

}  // namespace tivora::web
