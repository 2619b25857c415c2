#include "mpris/player_interface.h"

#include "filenames/filenames.h"
#include "mpris/bus_names.h"
#include "mpris/window_input.h"
#include "playback/playback.h"
#include "window/form1.h"

#include <QCryptographicHash>
#include <QDBusMessage>

namespace mpris {
namespace {

const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Percent-encoded from the bytes on disk, which need not be UTF-8.
QByteArray fileUri(const QString& path) {
    return QByteArrayLiteral("file://") +
           filenames::encodeFileName(path).toPercentEncoding(QByteArrayLiteral("/"));
}

// A name as a desktop shows it: bytes that are not UTF-8 as U+FFFD.
QString displayName(const QString& name) {
    return QString::fromUtf8(filenames::encodeFileName(name));
}

// The same file keeps its id; any other file has another.
QDBusObjectPath trackId(const QByteArray& uri) {
    return QDBusObjectPath(
        QStringLiteral("/org/svirac/Svirac/Track/") +
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Sha1).toHex()));
}

} // namespace

PlayerInterface::PlayerInterface(QObject& object, window::Form1& form, QDBusConnection bus)
    : QDBusAbstractAdaptor(&object), form_(form), bus_(std::move(bus)) {
    connect(&form_, &window::Form1::soundCommandsSent, this, &PlayerInterface::commandsSent);
    connect(&soundWatch_, &playback::SoundWatch::mayHaveStopped, this,
            &PlayerInterface::soundMayHaveStopped);
}

void PlayerInterface::commandsSent(bool playing) {
    playing_ = playing;
    announceChange();
}

// The service tells that something changed, not what: it is asked, in a
// turn of the window's like any command. Nothing is asked once the window
// has released the sound for good.
void PlayerInterface::soundMayHaveStopped() {
    if (!playing_ || form_.unloaded()) {
        return;
    }
    playing_ = playback::soundplaying();
    if (!playing_) {
        announceChange();
    }
}

QString PlayerInterface::playbackStatus() const {
    return playing_ ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap PlayerInterface::metadata() const {
    const playback::Selection& chosen = form_.selection();
    const QString name = chosen.imefajla + chosen.ekstenzijafajla;
    if (name.isEmpty()) {
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(noTrack))}};
    }
    const QByteArray uri = fileUri(playback::chosenfile(form_.folder(), chosen));
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(uri))},
            {QStringLiteral("xesam:title"), displayName(name)},
            {QStringLiteral("xesam:url"), QString::fromLatin1(uri)}};
}

void PlayerInterface::Play() {
    press(form_.playButton());
}

void PlayerInterface::Pause() {
    press(form_.stopButton());
}

void PlayerInterface::Stop() {
    press(form_.stopButton());
}

// Decided when the window takes the input, not when the call came: the sound
// may have ended in between.
void PlayerInterface::PlayPause() {
    deliver(form_, [this] { (playing_ ? form_.stopButton() : form_.playButton()).click(); });
}

void PlayerInterface::announceChange() {
    QDBusMessage changed = QDBusMessage::createSignal(
        QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    changed << QLatin1String(playerInterfaceName)
            << QVariantMap{{QStringLiteral("PlaybackStatus"), playbackStatus()},
                           {QStringLiteral("Metadata"), metadata()}}
            << QStringList();
    bus_.send(changed);
}

} // namespace mpris
