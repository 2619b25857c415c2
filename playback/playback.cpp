#include "playback/playback.h"

#include "filenames/filenames.h"
#include "window/toolkit/offthread.h"
#include "window/toolkit/turns.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

MCIERROR resumefile() {
    return sendInOrder(std::array{narrow(aliased("play "))});
}

namespace {

// Long enough for every answer the service gives, its longest tag included.
constexpr std::size_t replyBytes = 1024;

struct Asked {
    std::string_view item;
    std::array<char, replyBytes> reply{};
    MCIERROR result = 0;
};

SoundReport::Mode modeOf(const Asked& asked) {
    const std::string_view mode(asked.reply.data());
    if (asked.result != 0) {
        return SoundReport::Mode::none;
    }
    if (mode == "playing") {
        return SoundReport::Mode::playing;
    }
    return mode == "paused" ? SoundReport::Mode::paused : SoundReport::Mode::stopped;
}

std::chrono::milliseconds millisecondsOf(const Asked& asked) {
    const std::string_view text(asked.reply.data());
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool whole = error == std::errc() && end == text.data() + text.size();
    return std::chrono::milliseconds(asked.result == 0 && whole ? value : 0);
}

QString textOf(const Asked& asked) {
    return asked.result == 0 ? QString::fromUtf8(asked.reply.data()) : QString();
}

} // namespace

SoundReport soundreport(bool withTags) {
    std::vector<Asked> asked;
    for (const std::string_view item : {"mode", "position", "length", "title", "artist", "album"}) {
        if (withTags || item == "mode" || item == "position") {
            asked.push_back({item});
        }
    }
    toolkit::runWhileTheWindowLives([&asked] {
        for (Asked& question : asked) {
            const QByteArray command = narrow(aliased("status ") + QLatin1String(" ") +
                                              QLatin1String(question.item.data()));
            question.result = sendNow(command, question.reply);
        }
    });
    SoundReport report;
    report.mode = modeOf(asked[0]);
    report.position = millisecondsOf(asked[1]);
    if (withTags) {
        report.length = millisecondsOf(asked[2]);
        report.title = textOf(asked[3]);
        report.artist = textOf(asked[4]);
        report.album = textOf(asked[5]);
    }
    return report;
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
