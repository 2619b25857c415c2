// What the world outside costs the player: a share that answers slowly or
// not at all, large files under another format's name, four gibibytes of
// zeros, a cover picture of fifty megabytes in each container's metadata.
// Times run from the Play key to the message box or to the sound; the
// window's answers to the window manager's pings are watched meanwhile.
#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"
#include "bench/driver/process_stats.h"
#include "tests/support/slow_fs.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"
#include "tests/support/window_ping.h"

#include <array>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;
using audiotest::Format;
namespace fs = std::filesystem;

// Longer than either delay set below (8 s and 10 s), so a player that only waits out one slow call
// still gets a time. A run without a box counts as 40 s in the medians.
constexpr auto boxLimit = 40s;
// The share rows allow a tenth more than this, so a median of 5.4 s gives a ratio of 1.08 and
// passes, while 5.6 s fails.
constexpr double openBoundSeconds = 5.0;
constexpr double hour = 3600.0;

// A player started in a folder with its first file chosen.
struct ChosenFirst {
    StartedWindow started;
    // When the constructor returns, the file is chosen and the pause is over, so callers can send
    // Return at once as the Play key.
    ChosenFirst(Session& session, const fs::path& folder)
        : started(session.startWindow(session.programs().svirac, folder)) {
        chooseFirstFile(session, started.window);
        // A person takes a moment between choosing and pressing Play.
        std::this_thread::sleep_for(300ms);
    }
    // Ends the player when a run's scope closes, also when a measurement throws. Copying is
    // deleted so that two objects never both end one process.
    ~ChosenFirst() { started.process->terminate(); }
    ChosenFirst(const ChosenFirst&) = delete;
    ChosenFirst& operator=(const ChosenFirst&) = delete;
};

struct Answer {
    std::optional<double> seconds; // none: no message box within the limit
    double longestPingMs = 0;
};

// Play, then the message box: how long until it was mapped, and the longest
// wait for a ping meanwhile.
Answer playUntilTheBox(Session& session, const ChosenFirst& player) {
    // Started before the key is sent and stopped after the wait, so the record covers the whole
    // time from press to box.
    e2e::WindowPinger pinger(session.display(), std::to_string(player.started.window));
    // Events from before the press must go first, because the wait below takes a mapped window for
    // the message box.
    session.x().forgetEvents();
    const Clock::time_point pressed = session.x().key("Return");
    // The limit counts from the press, not from the start of this wait.
    const auto box = session.x().waitForMap(pressed + boxLimit);
    // Read before the pinger is stopped, so that stopping it adds nothing to the time.
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    const e2e::PingRecord pings = pinger.stop();
    // Return closes the box. It is sent only if a box came, since otherwise the key would go to
    // the player itself.
    if (box) {
        session.x().key("Return");
    }
    // Without a box the measured seconds are dropped, but the longest ping wait is still reported.
    return {box ? std::optional(seconds) : std::nullopt,
            static_cast<double>(pings.longestWait.count())};
}

constexpr double boxLimitSeconds = std::chrono::duration<double>(boxLimit).count();

// The median, with runs that got no answer counted as the limit.
double medianOrLimit(const std::vector<std::optional<double>>& times) {
    // Times of 3 s, none and 5 s become 3, 40 and 5, with a median of 5 s. With two of three runs
    // unanswered the median is the limit itself, which callers read as no answer.
    std::vector<double> known;
    for (const auto& time : times) {
        known.push_back(time.value_or(boxLimitSeconds));
    }
    return median(known);
}

std::string medianTime(const std::vector<std::optional<double>>& times) {
    const double middle = medianOrLimit(times);
    return middle >= boxLimitSeconds ? "no answer in " + milliseconds(middle)
                                     : milliseconds(middle);
}

// The figure's text goes into the row names; the operation and delay are what the slow file system
// is told to do.
struct ShareCase {
    std::string figure;
    std::string operation;
    std::optional<std::chrono::milliseconds> delay; // none: it hangs
};

// Gives two rows for each case, box time and ping wait. Where no slow file system can be had, a
// single row carries the reason and no verdict.
std::vector<Row> shareRows(Session& session) {
    if (const auto why = slowfs::unavailable()) {
        return {{"Play on a slow share", "not measured", *why, "", "", std::nullopt}};
    }
    audiotest::TempDir dir("svirac-bench-share");
    fs::create_directory(dir / "source");
    audiotest::writeTone(dir / "source" / "song.mp3", Format::mp3, 440.0, 5.0);
    const std::vector<ShareCase> cases{
        {"reads that hang", "read", std::nullopt},
        {"an open() of 8 s", "open", 8000ms},
        {"reads of 10 s", "read", 10000ms},
    };
    const int runs = session.settings().smoke ? 1 : 3;
    std::vector<Row> rows;
    for (const ShareCase& slow : cases) {
        std::vector<std::optional<double>> seconds;
        std::vector<double> pings;
        for (int run = 0; run < runs; ++run) {
            // Mounted anew for each run and declared before the player, so that the player is
            // ended first and the share goes away after it.
            slowfs::SlowFs share(dir / "source", dir / "share");
            const ChosenFirst player(session, share.mountPoint());
            // The slowness begins only now, after the player has listed the folder and chosen the
            // song, so that Play is what meets it. Set earlier, it would hold up the start
            // instead.
            if (slow.delay) {
                share.delay(slow.operation, *slow.delay);
            } else {
                share.hang(slow.operation);
            }
            const Answer answer = playUntilTheBox(session, player);
            seconds.push_back(answer.seconds);
            pings.push_back(answer.longestPingMs);
            // Lets held operations go before the player is ended and the share is taken down at
            // the end of this scope.
            share.release();
        }
        // Kept as a number for the ratio and verdict, while medianTime gives the text. If most
        // runs hang, 40 s against 5 s shows as 8.00 and fails.
        const double middle = medianOrLimit(seconds);
        progress("bounds: share with " + slow.figure + ": box after " + medianTime(seconds) +
                 ", longest ping " + fixed(median(pings), 1) + " ms");
        rows.push_back({"Play on a share with " + slow.figure + ": Play to message box",
                        medianTime(seconds), "the open's bound " + milliseconds(openBoundSeconds),
                        fixed(middle / openBoundSeconds, 2), "<= 1.10",
                        middle <= openBoundSeconds * 1.1});
        rows.push_back({"Play on a share with " + slow.figure + ": longest wait for a ping",
                        fixed(median(pings), 1) + " ms", "", "", "<= 100 ms",
                        median(pings) <= 100});
    }
    return rows;
}

// Seconds from Play to sound for the only file of a folder.
double playToSound(Session& session, SoundProbe& probe, const fs::path& folder) {
    const ChosenFirst player(session, folder);
    // The press is passed as a function that returns its own time, so secondsToSound can send the
    // key when it is ready to listen. The player is ended on return.
    return secondsToSound(session, probe, [&session] { return session.x().key("Return"); });
}

struct Misnamed {
    std::string figure;
    Format format;
    std::string ownName;
    std::string wrongName;
};

// Play to sound, or nothing if no sound came (the player refused the file).
std::optional<double> playToSoundIfAny(Session& session, SoundProbe& probe,
                                       const fs::path& folder) {
    // Only a runtime_error counts as a refusal; other exceptions still end the figure. Files under
    // their own names are played without this catch, because there silence is a failure of the
    // measurement.
    try {
        return playToSound(session, probe, folder);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<Row> misnamedRows(Session& session) {
    SoundProbe probe(session.pulse(), 5ms);
    const std::vector<Misnamed> cases{
        {"MP3 of an hour (57.6 MB) named .aac", Format::mp3, "hour.mp3", "hour.aac"},
        {"M4A of an hour named .aac", Format::m4a, "hour.m4a", "hour.aac"},
        {"WMA of an hour named .flac", Format::wma, "hour.wma", "hour.flac"},
    };
    const int runs = session.settings().smoke ? 1 : 3;
    std::vector<Row> rows;
    for (const Misnamed& file : cases) {
        // Two folders, so that each holds a single file and choosing the first one cannot pick the
        // other name.
        audiotest::TempDir own("svirac-bench-own");
        audiotest::TempDir wrong("svirac-bench-wrong");
        audiotest::writeLongTone(own / file.ownName, file.format, hour);
        // Both names lead to the same data, so the hour is written once and the two sides differ
        // in name only. A hard link needs both folders on one file system.
        fs::create_hard_link(own / file.ownName, wrong / file.wrongName);
        std::vector<double> ownTimes;
        std::vector<std::optional<double>> wrongTimes;
        // The two names take turns within each run, so that a slow change in the machine's load
        // falls on both.
        for (int run = 0; run < runs; ++run) {
            ownTimes.push_back(playToSound(session, probe, own.path()));
            wrongTimes.push_back(playToSoundIfAny(session, probe, wrong.path()));
        }
        // With 0.2 s under its own name and 0.3 s under the wrong one the ratio is 1.50, within
        // the bound of 2. If the median run was silent, this holds the 40 s limit and the row
        // leaves it out.
        const double ratio = medianOrLimit(wrongTimes) / median(ownTimes);
        const bool sounded = medianOrLimit(wrongTimes) < boxLimitSeconds;
        rows.push_back({file.figure + ": Play to sound",
                        sounded ? milliseconds(medianOrLimit(wrongTimes)) : "no sound",
                        "named as it is " + milliseconds(median(ownTimes)),
                        sounded ? fixed(ratio, 2) : "", "<= 2", sounded && ratio <= 2});
    }
    return rows;
}

Row zerosRow(Session& session) {
    audiotest::TempDir dir("svirac-bench-zeros");
    // The file must exist before it can be resized. Growing it to 4 << 30 = 4,294,967,296 bytes
    // writes no data where the file system keeps holes; the ULL is needed because the value does
    // not fit in 32 bits.
    std::ofstream(dir / "zeros.mp3").close();
    fs::resize_file(dir / "zeros.mp3", 4ULL << 30U);
    const int runs = session.settings().smoke ? 1 : 3;
    std::vector<std::optional<double>> seconds;
    for (int run = 0; run < runs; ++run) {
        const ChosenFirst player(session, dir.path());
        seconds.push_back(playUntilTheBox(session, player).seconds);
    }
    // There is no other side to compare with, so the bound is a plain half second; a median
    // without an answer counts as 40 s and fails.
    return {"4 GiB of zeros named .mp3: Play to message box",
            medianTime(seconds),
            "",
            "",
            "<= 500 ms",
            medianOrLimit(seconds) <= 0.5};
}

std::string signedMiB(double difference) {
    // A negative number brings its own minus sign, so only the plus is added: 3.2 gives "+3.2
    // MiB", -1.5 gives "-1.5 MiB".
    return (difference >= 0 ? "+" : "") + fixed(difference, 1) + " MiB";
}

struct CoverMemory {
    double toSound = 0; // seconds from Play to the first sound
    double playing = 0; // the most resident memory while the first file plays
    double after = 0;   // once the second file plays
};

// Plays the first file of the folder, then the second.
CoverMemory memoryPlaying(Session& session, SoundProbe& probe, const fs::path& folder) {
    const ChosenFirst player(session, folder);
    const pid_t pid = player.started.process->pid();
    CoverMemory memory;
    memory.toSound =
        secondsToSound(session, probe, [&session] { return session.x().key("Return"); });
    // Twenty samples 100 ms apart cover about two seconds. The highest is kept, since a single
    // reading could miss a short peak.
    for (int i = 0; i < 20; ++i) {
        memory.playing = std::max(memory.playing, memoryOf(pid).residentMiB);
        std::this_thread::sleep_for(100ms);
    }
    // Down moves from the first file to the second and Return plays it, so the folder must list
    // the file under test first.
    session.x().key("Down");
    session.x().key("Return");
    // Gives the second file time to start and the first one's memory time to be given back before
    // the reading.
    std::this_thread::sleep_for(2s);
    memory.after = memoryOf(pid).residentMiB;
    return memory;
}

struct CoverCase {
    const char* name;
    Format format;
    const char* extension;
};

// Every container keeps its pictures its own way (see large_metadata.h).
constexpr std::array<CoverCase, 6> coverCases{{
    {"MP3", Format::mp3, "mp3"},
    {"Ogg Vorbis", Format::oggVorbis, "ogg"},
    {"Opus", Format::oggOpus, "opus"},
    {"FLAC", Format::flac, "flac"},
    {"M4A", Format::m4a, "m4a"},
    {"WMA", Format::wma, "wma"},
}};

std::vector<Row> coverRows(Session& session, const CoverCase& cover) {
    // The tones must outlast the sampling above, or the memory would be read after the song had
    // ended.
    constexpr double seconds = 30.0;
    SoundProbe probe(session.pulse(), 50ms);
    audiotest::TempDir plain("svirac-bench-plain");
    audiotest::TempDir covered("svirac-bench-cover");
    // The names' first letters fix the order: "a song" is chosen first and "b other" is reached
    // with one Down.
    const std::string song = std::string("a song.") + cover.extension;
    const std::string other = std::string("b other.") + cover.extension;
    audiotest::writeTone(plain / other, cover.format, 660.0, seconds);
    audiotest::writeTone(plain / song, cover.format, 440.0, seconds);
    // The second file is the same in both folders, so a difference in memory after the change
    // comes from the first file.
    fs::copy_file(plain / other, covered / other);
    audiotest::writeToneWithPictures(covered / song, cover.format, seconds, 50U << 20U);
    const int runs = session.settings().smoke ? 1 : 3;
    std::vector<double> plainSound;
    std::vector<double> plainPlaying;
    std::vector<double> plainAfter;
    std::vector<double> coverSound;
    std::vector<double> coverPlaying;
    std::vector<double> coverAfter;
    for (int run = 0; run < runs; ++run) {
        const CoverMemory withCover = memoryPlaying(session, probe, covered.path());
        coverSound.push_back(withCover.toSound);
        coverPlaying.push_back(withCover.playing);
        coverAfter.push_back(withCover.after);
        const CoverMemory without = memoryPlaying(session, probe, plain.path());
        plainSound.push_back(without.toSound);
        plainPlaying.push_back(without.playing);
        plainAfter.push_back(without.after);
    }
    // Medians are taken on each side before subtracting. Sound after 0.25 s with the cover and
    // 0.20 s without is a delay of 0.05 s, within 0.1 s; a negative difference passes too.
    const double soundDelay = median(coverSound) - median(plainSound);
    const double playingGrowth = median(coverPlaying) - median(plainPlaying);
    const double afterGrowth = median(coverAfter) - median(plainAfter);
    const std::string name = std::string(cover.name) + " with a 50 MB cover picture: ";
    const std::string same = std::string("the same ") + cover.name + " without it ";
    return {
        {name + "Play to sound", milliseconds(median(coverSound)),
         same + milliseconds(median(plainSound)),
         (soundDelay >= 0 ? "+" : "") + milliseconds(soundDelay), "<= +100 ms", soundDelay <= 0.1},
        {name + "most memory while playing (RSS)", fixed(median(coverPlaying), 1) + " MiB",
         same + fixed(median(plainPlaying), 1) + " MiB", signedMiB(playingGrowth), "<= +5 MiB",
         playingGrowth <= 5},
        {name + "memory once another file plays (RSS)", fixed(median(coverAfter), 1) + " MiB",
         same + fixed(median(plainAfter), 1) + " MiB", signedMiB(afterGrowth), "<= +2 MiB",
         afterGrowth <= 2},
    };
}

} // namespace

std::vector<Row> boundsFigure(Session& session) {
    {
        // Unmeasured: the first Play of a session fills caches (GStreamer's
        // plugin registry among them), as earlier use would have.
        SoundProbe probe(session.pulse(), 50ms);
        // The time is thrown away. Nothing is caught here, so if this first Play fails the figure
        // ends before it has measured anything.
        playToSound(session, probe, session.musicFolder());
    }
    std::vector<Row> rows = shareRows(session);
    for (Row& row : misnamedRows(session)) {
        rows.push_back(std::move(row));
    }
    rows.push_back(zerosRow(session));
    for (const CoverCase& cover : coverCases) {
        for (Row& row : coverRows(session, cover)) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace bench
