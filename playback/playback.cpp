#include "playback/playback.h"

#include "filenames/filenames.h"
#include "window/toolkit/offthread.h"
#include "window/toolkit/turns.h"

#include <array>
#include <span>
#include <string_view>

namespace playback {
namespace {

// The service speaks narrow text, and a path in it must be the bytes on
// disk; convert at the last moment so everything above stays in QString.
QByteArray narrow(const QString& command) {
    return filenames::encodeFileName(command);
}

MCIERROR sendNow(const QByteArray& command, std::span<char> reply = {}) {
    char noReply[1] = "";
    return reply.empty() ? mciSendStringA(command.constData(), noReply, 0, nullptr)
                         : mciSendStringA(command.constData(), reply.data(),
                                          static_cast<unsigned>(reply.size()), nullptr);
}

// A command may wait seconds on a network share or a sound server, which
// must not freeze the window: the commands of one operation are sent from a
// thread of the toolkit's while the window keeps painting and answering the
// desktop. Returns the result of the last.
template <std::size_t count>
MCIERROR sendInOrder(const std::array<QByteArray, count>& commands, std::span<char> reply = {}) {
    return toolkit::callWhileTheWindowLives([&commands, reply] {
        MCIERROR result = 0;
        for (std::size_t i = 0; i < count; ++i) {
            result = sendNow(commands[i], i + 1 == count ? reply : std::span<char>{});
        }
        return result;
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
    return sendInOrder(std::array{narrow(aliased("close ")), narrow(openCommand(folder, selection)),
                                  narrow(aliased("play "))});
}

MCIERROR stopfile() {
    return sendInOrder(std::array{narrow(aliased("stop "))});
}

void closedevice() {
    sendInOrder(std::array{narrow(aliased("close "))});
}

bool soundplaying() {
    // Long enough for either answer, "playing" or "stopped".
    std::array<char, 16> mode{};
    return sendInOrder(std::array{narrow(aliased("status ") + QLatin1String(" mode"))}, mode) ==
               0 &&
           std::string_view(mode.data()) == "playing";
}

QString chosenfile(const QString& folder, const Selection& selection) {
    return withoutTrailingSeparator(folder) + folderSeparator + selection.imefajla +
           selection.ekstenzijafajla;
}

SoundWatch::SoundWatch() {
    mciSetModeListener(&SoundWatch::told, this);
}

SoundWatch::~SoundWatch() {
    // Once this returns, the service no longer calls told() with this watch;
    // what it posted before is dropped with the watch.
    mciSetModeListener(nullptr, nullptr);
}

// On a thread of the service's: only hands the news over.
void SoundWatch::told(void* watch) {
    auto* self = static_cast<SoundWatch*>(watch);
    QMetaObject::invokeMethod(
        self, [self] { toolkit::takeTurn(*self, [self] { emit self->mayHaveStopped(); }); },
        Qt::QueuedConnection);
}

} // namespace playback
