#pragma once

#include "playback/playback.h"
#include "window/form1.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QVariantMap>
#include <chrono>
#include <optional>

namespace mpris {

// org.mpris.MediaPlayer2.Player: the window's Play and Stop, a pause of the
// media controls' own, what plays and where it is. There is one file and no
// list, no seeking, no volume.
class PlayerInterface : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    PlayerInterface(QObject& object, window::Form1& form, QDBusConnection bus);

    // Answered from what the window and the service last said: a question
    // sends no command, and so never waits.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong position() const;
    static double rate() { return 1.0; }
    static void setRate(double /*rate*/) {}
    static double volume() { return 1.0; }
    static void setVolume(double /*volume*/) {}
    static bool canGoNext() { return false; }
    static bool canGoPrevious() { return false; }
    static bool canPlay() { return true; }
    static bool canPause() { return true; }
    static bool canSeek() { return false; }
    static bool canControl() { return true; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next() {}
    void Previous() {}
    void Seek([[maybe_unused]] qlonglong Offset) {}
    void SetPosition([[maybe_unused]] const QDBusObjectPath& TrackId,
                     [[maybe_unused]] qlonglong Position) {}
    void OpenUri([[maybe_unused]] const QString& Uri) {}

signals:
    void Seeked(qlonglong Position);

private:
    enum class Status { stopped, paused, playing };

    // The sound Play opened last, while it is open.
    struct Opened {
        QString path;
        QString name;
        QString title;
        QString artist;
        QString album;
        std::chrono::milliseconds length{0};
    };

    void commandsSent(window::Form1::SoundCommands sent);
    void pause();
    void resume();
    void learnLater(bool withTags);
    void learn();
    void take(const playback::SoundReport& report, bool withTags);
    void setStatus(Status status, std::chrono::milliseconds at);
    std::chrono::milliseconds positionNow() const;
    const Opened* described() const;
    void announceChanges();

    window::Form1& form_;
    QDBusConnection bus_;
    playback::SoundWatch soundWatch_;
    Status status_ = Status::stopped;
    // Paused by Pause: the service, which knows only stop, says "stopped".
    bool pausedHere_ = false;
    std::optional<Opened> opened_;
    // Where the sound was when last known, and since when it plays on.
    std::chrono::milliseconds positionAt_{0};
    QElapsedTimer playingSince_;
    bool learnPosted_ = false;
    bool learnTags_ = false;
    QString announcedStatus_;
    QVariantMap announcedMetadata_;
};

} // namespace mpris
