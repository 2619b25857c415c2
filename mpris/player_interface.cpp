/*
 * Answers the bus from a cached picture of the sound: status, position and the open file. The
 * window's signals, the bus's own pause and resume, and later answers of the media service update
 * that picture, and announceChanges() then sends what differs. Asking the service is put off
 * through learnLater() to learn(), whose answer take() stores. The bus calls that act are queued
 * as turns of the window and look at the state only then. The status, position and clock belong
 * together and change only in setStatus().
 */
#include "mpris/player_interface.h"

#include "filenames/filenames.h"
#include "mpris/bus_names.h"
#include "mpris/window_input.h"
#include "playback/errorreport.h"
#include "window/toolkit/turns.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <algorithm>
#include <utility>

namespace mpris {
namespace {

using std::chrono::milliseconds;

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
    // An object path allows only letters, digits, underscores and slashes, which a URI breaks with
    // its "%" and "."; the hash in hex fits.
    return QDBusObjectPath(
        QStringLiteral("/org/svirac/Svirac/Track/") +
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Sha1).toHex()));
}

QString chosenName(const window::Form1& form) {
    const playback::Selection& chosen = form.selection();
    return chosen.imefajla + chosen.ekstenzijafajla;
}

QString chosenPath(const window::Form1& form) {
    return playback::chosenfile(form.folder(), form.selection());
}

} // namespace

// The two announced values are declared last in the class, so the status and the open sound they
// are computed from are already initialised. Starting from the present state means that only later
// changes are signalled.
PlayerInterface::PlayerInterface(QObject& object, window::Form1& form, QDBusConnection bus)
    : QDBusAbstractAdaptor(&object), form_(form), bus_(std::move(bus)),
      announcedStatus_(playbackStatus()), announcedMetadata_(metadata()) {
    connect(&form_, &window::Form1::soundCommandsSent, this, &PlayerInterface::commandsSent);
    connect(&form_, &window::Form1::choiceChanged, this, &PlayerInterface::announceChanges);
    connect(&soundWatch_, &playback::SoundWatch::mayHaveStopped, this, [this] {
        if (opened_) {
            learnLater(false);
        }
    });
}

// What the window's own commands did is known at once; where the sound is,
// and what the file's tags say, is asked afterwards, in a turn of its own.
void PlayerInterface::commandsSent(window::Form1::SoundCommands sent) {
    using Sent = window::Form1::SoundCommands;
    // Any command of the window's ends a pause made here. Left set, it would make take() read the
    // service's next "stopped" as paused.
    pausedHere_ = false;
    switch (sent) {
    case Sent::played:
        // The tags stay empty and the length zero, meaning unknown, until learn() has asked for
        // them.
        opened_ = Opened{chosenPath(form_), chosenName(form_), {}, {}, {}, milliseconds{0}};
        setStatus(Status::playing, milliseconds{0});
        learnLater(true);
        break;
    case Sent::stopped:
    case Sent::stopFailed:
        // positionNow() runs before setStatus() does, while the old status still counts the time
        // played since the last known position.
        setStatus(Status::stopped, positionNow());
        if (opened_) {
            learnLater(false);
        }
        break;
    case Sent::playFailed:
    case Sent::closed:
        opened_.reset();
        setStatus(Status::stopped, milliseconds{0});
        break;
    }
    announceChanges();
}

void PlayerInterface::setStatus(Status status, milliseconds at) {
    status_ = status;
    positionAt_ = at;
    playingSince_.start();
}

void PlayerInterface::learnLater(bool withTags) {
    // Requests made before the turn runs share one question, and a wish for tags survives a later
    // request without them: true, then false, stays true.
    learnTags_ = learnTags_ || withTags;
    if (std::exchange(learnPosted_, true)) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { toolkit::takeTurn(*this, [this] { learn(); }); }, Qt::QueuedConnection);
}

// Nothing is asked once the window has released the sound for good, or when
// nothing is open.
void PlayerInterface::learn() {
    // Cleared before asking, so that a request made while soundreport() waits posts a turn of its
    // own.
    learnPosted_ = false;
    const bool withTags = std::exchange(learnTags_, false);
    if (form_.unloaded() || !opened_) {
        return;
    }
    take(playback::soundreport(withTags), withTags);
    announceChanges();
}

void PlayerInterface::take(const playback::SoundReport& report, bool withTags) {
    using Mode = playback::SoundReport::Mode;
    // The question for the mode failed, which is taken to mean that nothing is open any more.
    if (report.mode == Mode::none) {
        opened_.reset();
        pausedHere_ = false;
        setStatus(Status::stopped, milliseconds{0});
        return;
    }
    if (withTags) {
        opened_->title = report.title;
        opened_->artist = report.artist;
        opened_->album = report.album;
        opened_->length = report.length;
    }
    if (report.mode == Mode::playing) {
        pausedHere_ = false;
    }
    // After a pause made here the service reports "stopped", say at 3000 ms, and this keeps it as
    // paused at 3000. Otherwise the next PlayPause would click Play and start the file over.
    const Status status = report.mode == Mode::playing  ? Status::playing
                          : report.mode == Mode::paused ? Status::paused
                          : pausedHere_                 ? Status::paused
                                                        : Status::stopped;
    setStatus(status, report.position);
}

QString PlayerInterface::playbackStatus() const {
    switch (status_) {
    case Status::playing:
        return QStringLiteral("Playing");
    case Status::paused:
        return QStringLiteral("Paused");
    case Status::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// While a sound plays or is paused, it; otherwise the file Play would play,
// with what is known of it when that is the one open.
const PlayerInterface::Opened* PlayerInterface::described() const {
    if (!opened_) {
        return nullptr;
    }
    // With a.wav stopped and b.wav now chosen this gives null, so metadata() describes b.wav and
    // position() is 0. While a.wav plays, it stays described whatever is chosen.
    return status_ != Status::stopped || opened_->path == chosenPath(form_) ? &*opened_ : nullptr;
}

// Estimates from the clock without asking the service: known to play at 5000 ms, 1200 ms later it
// is at 6200. A known length caps the result, as the clock runs on past the end until the service
// has been heard.
milliseconds PlayerInterface::positionNow() const {
    milliseconds at = positionAt_;
    if (status_ == Status::playing) {
        at += milliseconds(playingSince_.elapsed());
    }
    if (opened_ && opened_->length > milliseconds{0}) {
        at = std::min(at, opened_->length);
    }
    return at;
}

qlonglong PlayerInterface::position() const {
    if (described() == nullptr) {
        return 0;
    }
    // The protocol counts in microseconds: 1500 ms is answered as 1500000.
    return std::chrono::duration_cast<std::chrono::microseconds>(positionNow()).count();
}

QVariantMap PlayerInterface::metadata() const {
    const Opened* sound = described();
    const QString name = sound != nullptr ? sound->name : chosenName(form_);
    if (name.isEmpty()) {
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(noTrack))}};
    }
    const QByteArray uri = fileUri(sound != nullptr ? sound->path : chosenPath(form_));
    // The file name stands in as the title; a title from the tags replaces it below.
    QVariantMap data{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(uri))},
                     {QStringLiteral("xesam:url"), QString::fromLatin1(uri)},
                     {QStringLiteral("xesam:title"), displayName(name)}};
    if (sound == nullptr) {
        return data;
    }
    if (!sound->title.isEmpty()) {
        data.insert(QStringLiteral("xesam:title"), sound->title);
    }
    if (!sound->artist.isEmpty()) {
        // The protocol wants a list of artists, even for one.
        data.insert(QStringLiteral("xesam:artist"), QStringList{sound->artist});
    }
    if (!sound->album.isEmpty()) {
        data.insert(QStringLiteral("xesam:album"), sound->album);
    }
    if (sound->length > milliseconds{0}) {
        data.insert(
            QStringLiteral("mpris:length"),
            static_cast<qlonglong>(
                std::chrono::duration_cast<std::chrono::microseconds>(sound->length).count()));
    }
    return data;
}

void PlayerInterface::Play() {
    deliver(form_, [this] {
        if (status_ == Status::paused) {
            resume();
        } else {
            form_.playButton().click();
        }
    });
}

void PlayerInterface::Pause() {
    deliver(form_, [this] { pause(); });
}

void PlayerInterface::Stop() {
    press(form_.stopButton());
}

// Decided when the window takes the input, not when the call came: the sound
// may have ended in between.
void PlayerInterface::PlayPause() {
    deliver(form_, [this] {
        switch (status_) {
        case Status::playing:
            pause();
            break;
        case Status::paused:
            resume();
            break;
        case Status::stopped:
            form_.playButton().click();
            break;
        }
    });
}

// The service's stop keeps the sound where it is, which is a pause; only the
// window's Play starts the file again from its beginning.
void PlayerInterface::pause() {
    // Checked again here because the sound may have stopped, or the window let go of it, since the
    // input was queued.
    if (status_ != Status::playing || form_.unloaded()) {
        return;
    }
    const MCIERROR result = playback::stopfile();
    if (result == 0) {
        // An estimate that includes the wait for the stop; the learnLater() below replaces it with
        // the service's own position.
        setStatus(Status::paused, positionNow());
        pausedHere_ = true;
    } else {
        setStatus(Status::stopped, positionNow());
    }
    announceChanges();
    learnLater(false);
    // Last, because the message box holds this up until the user closes it; the bus has been told
    // the new status by then.
    if (result != 0) {
        playback::showerror(result);
    }
}

void PlayerInterface::resume() {
    if (status_ != Status::paused || form_.unloaded()) {
        return;
    }
    const MCIERROR result = playback::resumefile();
    pausedHere_ = false;
    // No time is counted while paused, so positionAt_ is still where the sound stopped, and
    // setStatus() starts the clock anew from there: paused at 3000 ms, it is at 3500 after half a
    // second.
    setStatus(result == 0 ? Status::playing : Status::stopped, positionAt_);
    announceChanges();
    learnLater(false);
    if (result != 0) {
        playback::showerror(result);
    }
}

// Only what changed since it was last said, and nothing when nothing did.
void PlayerInterface::announceChanges() {
    QVariantMap changed;
    if (const QString status = playbackStatus(); status != announcedStatus_) {
        announcedStatus_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (QVariantMap now = metadata(); now != announcedMetadata_) {
        announcedMetadata_ = now;
        changed.insert(QStringLiteral("Metadata"), now);
    }
    if (changed.isEmpty()) {
        return;
    }
    // Qt does not send this signal for an adaptor's properties by itself. Its arguments are the
    // interface, the changed values and the names of properties changed without a value, here
    // none. Position is left out: clients have to ask for it.
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    signal << QLatin1String(playerInterfaceName) << changed << QStringList();
    bus_.send(signal);
}

} // namespace mpris
