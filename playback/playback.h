#pragma once

#include "mci/mci.h"
#include "playback/selection.h"

#include <QObject>
#include <QString>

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

// Whether the sound plays now: asks the service.
bool soundplaying();

// The file that playfile opens for this selection in `folder`.
QString chosenfile(const QString& folder, const Selection& selection);

// Says, for as long as it lives, whenever the sound may have stopped without
// a command: it played to its end, or its file or sound output failed. The
// signal comes on the event thread, in a turn of the window's own (see
// window/toolkit/turns.h), so it is free to ask soundplaying(). One at a time.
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
