#pragma once

#include "mci/mci.h"
#include "playback/selection.h"

#include <QObject>
#include <QString>
#include <chrono>

namespace playback {

// Every command names the one device by this alias.
inline constexpr char deviceAlias[] = "mp3muzika";
inline constexpr QChar folderSeparator = u'/';

// Closes whatever plays, opens the chosen file of `folder` and plays it.
// Returns the result of the play command; a failed open shows up there. The
// three commands are made from the folder and the selection as they are at
// the call, then sent in one wait, however long the service takes.
MCIERROR playfile(const QString& folder, const Selection& selection);

// Stops the sound; the device stays open, so the next play starts afresh.
MCIERROR stopfile();

// Releases the device at exit.
void closedevice();

// Plays the open sound on from where it stopped: only the play command,
// without the close and open of playfile. Returns its result.
MCIERROR resumefile();

// What the service says of the sound that is open.
struct SoundReport {
    enum class Mode { none, stopped, paused, playing };
    Mode mode = Mode::none; // none: nothing open, or the service failed
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds length{0}; // 0 when unknown or not asked
    QString title;                       // each empty when the sound has no such tag
    QString artist;
    QString album;
};

// Asks the service, in one wait, what the open sound does and where it is,
// and withTags also its length, title, artist and album.
SoundReport soundreport(bool withTags);

// The file that playfile opens for this selection in `folder`.
QString chosenfile(const QString& folder, const Selection& selection);

// Says, for as long as it lives, whenever the sound may have stopped or gone
// on without a command: it played to its end, its file or sound output
// failed, or the sound server held it or let it go on. The
// signal comes on the event thread, in a turn of the window's own (see
// window/toolkit/turns.h), so it is free to ask soundreport(). One at a time.
class SoundWatch : public QObject {
    Q_OBJECT
public:
    SoundWatch();
    ~SoundWatch() override;
    SoundWatch(const SoundWatch&) = delete;
    SoundWatch& operator=(const SoundWatch&) = delete;

signals:
    void mayHaveStopped();

private:
    static void told(void* watch);
};

} // namespace playback
