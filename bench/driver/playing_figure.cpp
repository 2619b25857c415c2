#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"
#include "bench/driver/process_stats.h"
#include "tests/support/processes.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

// Enough to see the sound start; a longer latency keeps the sound server
// from waking more often than it would for the player alone.
constexpr auto probeLatency = 50ms;
constexpr auto soundLimit = 15s;
constexpr auto settle = 2s;
constexpr auto quitLimit = 10s;

struct Playing {
    double cpuSeconds = 0;
    Memory memory;
};

// Once the sound has started and settled, the CPU the process spends over
// the window, and its memory at the window's end.
Playing whilePlaying(Session& session, SoundProbe& probe, pid_t pid) {
    if (!probe.waitForSound(Clock::now() + soundLimit)) {
        throw std::runtime_error("no sound reached the sink");
    }
    std::this_thread::sleep_for(1s);
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(session.settings().cpuWindowSeconds));
    Playing playing{cpuSeconds(pid) - before, memoryOf(pid)};
    if (!probe.soundingWithin(500ms)) {
        throw std::runtime_error("the sound stopped before the window ended");
    }
    return playing;
}

struct PlayerPlaying {
    Playing playing;
    Memory idle;
};

PlayerPlaying playerRound(Session& session, SoundProbe& probe) {
    StartedWindow started = session.startWindow(session.programs().svirac, session.musicFolder());
    chooseFirstFile(session, started.window);
    std::this_thread::sleep_for(settle);
    const Memory idle = memoryOf(started.process->pid());
    probe.waitForQuiet(300ms, Clock::now() + soundLimit);
    probe.arm();
    session.x().key("Return");
    const Playing playing = whilePlaying(session, probe, started.process->pid());
    started.process->terminate();
    return {playing, idle};
}

Playing otherRound(Session& session, SoundProbe& probe, const std::vector<std::string>& arguments) {
    probe.waitForQuiet(300ms, Clock::now() + soundLimit);
    probe.arm();
    const auto process = session.launch(arguments, session.musicFolder(), Screen::none);
    const Playing playing = whilePlaying(session, probe, process->pid());
    process->terminate();
    return playing;
}

// Quits as a person would (Ctrl+Q), so that the player keeps its settings
// and its next start is a warm one, as on a person's desktop; a player that
// is killed instead starts cold every time and weighs much more.
void quit(Session& session, StartedWindow& started) {
    session.x().focus(started.window);
    session.x().chord("Control_L", "q");
    if (!audiotest::waitUntil([&] { return !started.process->running(); }, quitLimit)) {
        started.process->terminate();
    }
}

// What a player's window quit while playing keeps for its next start: the
// song, to be resumed, paused. An idle window has nothing to play.
void forgetTheResumeState(Session& session, const std::string& program) {
    if (program == "audacious") {
        const auto settings = session.home() / ".config" / "audacious";
        std::error_code ignored;
        std::filesystem::remove(settings / "playlist-state", ignored);
        std::filesystem::remove_all(settings / "playlists", ignored);
    }
}

// Another player's window: its memory once it idles with nothing to play.
Memory windowIdleRound(Session& session, const std::string& program) {
    forgetTheResumeState(session, program);
    StartedWindow started = session.startWindow(program, session.musicFolder());
    std::this_thread::sleep_for(settle);
    const Memory idle = memoryOf(started.process->pid());
    quit(session, started);
    return idle;
}

// Another player's window, started on the song: it plays it at once.
Playing windowPlayingRound(Session& session, SoundProbe& probe, const std::string& program) {
    probe.waitForQuiet(300ms, Clock::now() + soundLimit);
    probe.arm();
    StartedWindow started =
        session.startWindow({program, session.song().string()}, session.musicFolder());
    const Playing playing = whilePlaying(session, probe, started.process->pid());
    quit(session, started);
    return playing;
}

bool installed(const std::string& program) {
    return audiotest::runProgram({"sh", "-c", "command -v " + program}).exitCode == 0;
}

struct Sides {
    std::vector<double> playerCpu, mpg123Cpu, audaciousCpu;
    std::vector<double> playerIdleRss, playerIdlePss, playerRss, playerPss, audaciousRss,
        audaciousPss;
    // The players with their windows, as people use them.
    std::vector<Memory> playerIdle, playerPlaying, audaciousWindowIdle, audaciousWindowPlaying;
    std::vector<double> qmmpIdleRss, qmmpRss;
};

enum class Side { player, mpg123, audaciousHeadless, audaciousWindow, qmmp };

void runRound(Session& session, SoundProbe& probe, Side side, Sides& sides) {
    const std::string song = session.song().string();
    switch (side) {
    case Side::player: {
        const PlayerPlaying player = playerRound(session, probe);
        sides.playerCpu.push_back(player.playing.cpuSeconds);
        sides.playerIdleRss.push_back(player.idle.residentMiB);
        sides.playerIdlePss.push_back(player.idle.proportionalMiB);
        sides.playerRss.push_back(player.playing.memory.residentMiB);
        sides.playerPss.push_back(player.playing.memory.proportionalMiB);
        sides.playerIdle.push_back(player.idle);
        sides.playerPlaying.push_back(player.playing.memory);
        break;
    }
    case Side::mpg123:
        sides.mpg123Cpu.push_back(
            otherRound(session, probe, {"mpg123", "-q", "-o", "pulse", song}).cpuSeconds);
        break;
    case Side::audaciousHeadless: {
        // Headless: Audacious's player without its windows.
        const Playing audacious = otherRound(session, probe, {"audacious", "-H", song});
        sides.audaciousCpu.push_back(audacious.cpuSeconds);
        sides.audaciousRss.push_back(audacious.memory.residentMiB);
        sides.audaciousPss.push_back(audacious.memory.proportionalMiB);
        break;
    }
    case Side::audaciousWindow:
        sides.audaciousWindowIdle.push_back(windowIdleRound(session, "audacious"));
        sides.audaciousWindowPlaying.push_back(
            windowPlayingRound(session, probe, "audacious").memory);
        break;
    case Side::qmmp:
        sides.qmmpIdleRss.push_back(windowIdleRound(session, "qmmp").residentMiB);
        sides.qmmpRss.push_back(windowPlayingRound(session, probe, "qmmp").memory.residentMiB);
        break;
    }
}

Row cpuRow(const std::string& window, const std::string& against, double player, double other,
           double limit) {
    const double ratio = player / other;
    return {"CPU while playing " + window + " of a 320 kbit/s MP3",
            fixed(player, 3) + " s",
            against + " " + fixed(other, 3) + " s",
            fixed(ratio, 2),
            "<= " + fixed(limit, 1),
            ratio <= limit};
}

Row growthRow(const std::string& figure, double playing, double idle, double audacious) {
    const double growth = playing - idle;
    return {figure,
            fixed(playing, 1) + " MiB",
            "its own idle " + fixed(idle, 1) + " MiB; Audacious playing " + fixed(audacious, 1) +
                " MiB",
            "+" + fixed(growth, 1) + " MiB; " + fixed(playing / audacious, 2) + " of Audacious",
            "<= idle + 12 MiB",
            growth <= 12};
}

using MemoryKind = double Memory::*;

double medianOf(const std::vector<Memory>& samples, MemoryKind kind) {
    std::vector<double> values;
    values.reserve(samples.size());
    for (const Memory& sample : samples) {
        values.push_back(sample.*kind);
    }
    return median(values);
}

struct Kind {
    const char* name;
    MemoryKind field;
};

constexpr std::array<Kind, 3> memoryKinds{{{"RSS", &Memory::residentMiB},
                                           {"PSS", &Memory::proportionalMiB},
                                           {"USS", &Memory::uniqueMiB}}};

// The player's window beside Audacious's, at idle (for information: no
// higher than before) and playing (RSS no higher than Audacious's), in each
// kind of memory; PSS and USS for information.
std::vector<Row> besideAudacious(const std::string& desktop, const Sides& sides,
                                 const std::string& qmmpIdle, const std::string& qmmpPlaying) {
    std::vector<Row> rows;
    for (const bool playing : {false, true}) {
        const auto& player = playing ? sides.playerPlaying : sides.playerIdle;
        const auto& audacious = playing ? sides.audaciousWindowPlaying : sides.audaciousWindowIdle;
        for (const Kind& kind : memoryKinds) {
            const double mine = medianOf(player, kind.field);
            const double theirs = medianOf(audacious, kind.field);
            const bool target = playing && kind.field == &Memory::residentMiB;
            const bool withQmmp = kind.field == &Memory::residentMiB;
            rows.push_back({desktop + (playing ? "Memory while playing" : "Memory at idle") +
                                " beside Audacious's window (" + kind.name + ")",
                            fixed(mine, 1) + " MiB",
                            "Audacious's window" + std::string(playing ? " playing " : " ") +
                                fixed(theirs, 1) + " MiB" +
                                (withQmmp ? (playing ? qmmpPlaying : qmmpIdle) : ""),
                            fixed(mine / theirs, 2), target ? "<= 1.0" : "for information",
                            target ? std::optional(mine <= theirs) : std::nullopt});
        }
    }
    return rows;
}

std::string withQmmp(const Sides& sides, const std::string& what, const std::vector<double>& qmmp) {
    if (sides.qmmpRss.empty()) {
        return "";
    }
    return "; Qmmp" + (what.empty() ? "" : " " + what) + " " + fixed(median(qmmp), 1) + " MiB";
}

// Both players' windows on GNOME, as its desktops run them: the player
// learns the desktop's look from GNOME's settings portal, Audacious from GTK.
std::vector<Row> onGnome(Session& session, SoundProbe& probe) {
    const OnGnome gnome(session);
    Sides sides;
    // Warm: the portal started, the players' settings written.
    runRound(session, probe, Side::audaciousWindow, sides);
    runRound(session, probe, Side::player, sides);
    sides = {};
    for (int round = 0; round < session.settings().playingRounds; ++round) {
        const bool playerFirst = round % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            runRound(session, probe, isPlayer ? Side::player : Side::audaciousWindow, sides);
        }
        progress("playing on GNOME: round " + std::to_string(round + 1) + ", RSS svirac " +
                 fixed(sides.playerPlaying.back().residentMiB, 1) + " MiB, Audacious's window " +
                 fixed(sides.audaciousWindowPlaying.back().residentMiB, 1) + " MiB");
    }
    return besideAudacious("On GNOME: ", sides, "", "");
}

} // namespace

std::vector<Row> playingFigure(Session& session) {
    SoundProbe probe(session.pulse(), probeLatency);
    std::vector<Side> order{Side::player, Side::mpg123, Side::audaciousHeadless,
                            Side::audaciousWindow};
    if (installed("qmmp")) {
        order.push_back(Side::qmmp);
    }
    Sides sides;
    // The others' first starts write their settings; only warm starts count.
    for (const Side side : {Side::audaciousWindow, Side::qmmp}) {
        if (std::ranges::find(order, side) != order.end()) {
            Sides ignored;
            runRound(session, probe, side, ignored);
        }
    }
    for (int round = 0; round < session.settings().playingRounds; ++round) {
        // Each round starts with another side, so that none always plays
        // first after a quiet moment.
        for (std::size_t i = 0; i < order.size(); ++i) {
            runRound(session, probe, order[(round + i) % order.size()], sides);
        }
        progress("playing: round " + std::to_string(round + 1) + ", CPU svirac " +
                 fixed(sides.playerCpu.back(), 3) + " s, mpg123 " +
                 fixed(sides.mpg123Cpu.back(), 3) + " s, Audacious " +
                 fixed(sides.audaciousCpu.back(), 3) + " s; RSS svirac " +
                 fixed(sides.playerRss.back(), 1) + " MiB, Audacious's window " +
                 fixed(sides.audaciousWindowPlaying.back().residentMiB, 1) + " MiB");
    }
    const std::string window = fixed(session.settings().cpuWindowSeconds, 0) + " s";
    std::vector<Row> rows{
        cpuRow(window, "mpg123", median(sides.playerCpu), median(sides.mpg123Cpu), 1.3),
        cpuRow(window, "Audacious -H", median(sides.playerCpu), median(sides.audaciousCpu), 1.0),
        growthRow("Memory while playing (RSS)", median(sides.playerRss),
                  median(sides.playerIdleRss), median(sides.audaciousRss)),
        growthRow("Memory while playing (PSS)", median(sides.playerPss),
                  median(sides.playerIdlePss), median(sides.audaciousPss)),
    };
    for (Row& row : besideAudacious("", sides, withQmmp(sides, "", sides.qmmpIdleRss),
                                    withQmmp(sides, "playing", sides.qmmpRss))) {
        rows.push_back(std::move(row));
    }
    for (Row& row : onGnome(session, probe)) {
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace bench
