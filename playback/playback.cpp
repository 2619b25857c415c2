#include "playback/playback.h"

#include "filenames/filenames.h"
#include "window/toolkit/offthread.h"

#include <array>
#include <span>
#include <string_view>

namespace playback {
namespace {

// A command may wait seconds on a network share or a sound server, which
// must not freeze the window: it is sent from a thread of the toolkit's while
// the window keeps painting and answering the desktop.
MCIERROR send(const QString& command, std::span<char> reply = {}) {
    // The service speaks narrow text, and a path in it must be the bytes on
    // disk; convert at the last moment so everything above stays in QString.
    const QByteArray narrow = filenames::encodeFileName(command);
    return toolkit::callWhileTheWindowLives([&narrow, reply] {
        char noReply[1] = "";
        return reply.empty() ? mciSendStringA(narrow.constData(), noReply, 0, nullptr)
                             : mciSendStringA(narrow.constData(), reply.data(),
                                              static_cast<unsigned>(reply.size()), nullptr);
    });
}

QString withoutTrailingSeparator(const QString& folder) {
    return folder.endsWith(folderSeparator) ? folder.chopped(1) : folder;
}

QString aliased(const char* verb) {
    return QLatin1String(verb) + QLatin1String(deviceAlias);
}

QString openCommand(const QString& folder, const Selection& selection) {
    return QLatin1String("open ") + chosenfile(folder, selection) + QLatin1String(" alias ") +
           QLatin1String(deviceAlias);
}

} // namespace

MCIERROR playfile(const QString& folder, const Selection& selection) {
    // Close and open results are deliberately not checked: close fails
    // harmlessly when nothing is open, and a failed open makes play fail with
    // the open's own reason.
    send(aliased("close "));
    send(openCommand(folder, selection));
    return send(aliased("play "));
}

MCIERROR stopfile() {
    return send(aliased("stop "));
}

void closedevice() {
    send(aliased("close "));
}

bool soundplaying() {
    // Long enough for either answer, "playing" or "stopped".
    std::array<char, 16> mode{};
    return send(aliased("status ") + QLatin1String(" mode"), mode) == 0 &&
           std::string_view(mode.data()) == "playing";
}

QString chosenfile(const QString& folder, const Selection& selection) {
    return withoutTrailingSeparator(folder) + folderSeparator + selection.imefajla +
           selection.ekstenzijafajla;
}

} // namespace playback
