#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"
#include "bench/driver/process_stats.h"

#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

// Enough to see the sound start; a longer latency keeps the sound server
// from waking more often than it would for the player alone.
constexpr auto probeLatency = 50ms;
constexpr auto soundLimit = 15s;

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
    std::this_thread::sleep_for(2s);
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

struct Sides {
    std::vector<double> playerCpu, mpg123Cpu, audaciousCpu;
    std::vector<double> playerIdleRss, playerIdlePss, playerRss, playerPss, audaciousRss,
        audaciousPss;
};

void runRound(Session& session, SoundProbe& probe, int side, Sides& sides) {
    const std::string song = session.song().string();
    switch (side) {
    case 0: {
        const PlayerPlaying player = playerRound(session, probe);
        sides.playerCpu.push_back(player.playing.cpuSeconds);
        sides.playerIdleRss.push_back(player.idle.residentMiB);
        sides.playerIdlePss.push_back(player.idle.proportionalMiB);
        sides.playerRss.push_back(player.playing.memory.residentMiB);
        sides.playerPss.push_back(player.playing.memory.proportionalMiB);
        break;
    }
    case 1:
        sides.mpg123Cpu.push_back(
            otherRound(session, probe, {"mpg123", "-q", "-o", "pulse", song}).cpuSeconds);
        break;
    default: {
        // Headless: Audacious's player without its windows.
        const Playing audacious = otherRound(session, probe, {"audacious", "-H", song});
        sides.audaciousCpu.push_back(audacious.cpuSeconds);
        sides.audaciousRss.push_back(audacious.memory.residentMiB);
        sides.audaciousPss.push_back(audacious.memory.proportionalMiB);
        break;
    }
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

} // namespace

std::vector<Row> playingFigure(Session& session) {
    SoundProbe probe(session.pulse(), probeLatency);
    Sides sides;
    for (int round = 0; round < session.settings().playingRounds; ++round) {
        // Each round starts with another side, so that none always plays
        // first after a quiet moment.
        for (int i = 0; i < 3; ++i) {
            runRound(session, probe, (round + i) % 3, sides);
        }
        progress("playing: round " + std::to_string(round + 1) + ", CPU svirac " +
                 fixed(sides.playerCpu.back(), 3) + " s, mpg123 " +
                 fixed(sides.mpg123Cpu.back(), 3) + " s, Audacious " +
                 fixed(sides.audaciousCpu.back(), 3) + " s");
    }
    const std::string window = fixed(session.settings().cpuWindowSeconds, 0) + " s";
    return {
        cpuRow(window, "mpg123", median(sides.playerCpu), median(sides.mpg123Cpu), 1.3),
        cpuRow(window, "Audacious -H", median(sides.playerCpu), median(sides.audaciousCpu), 1.0),
        growthRow("Memory while playing (RSS)", median(sides.playerRss),
                  median(sides.playerIdleRss), median(sides.audaciousRss)),
        growthRow("Memory while playing (PSS)", median(sides.playerPss),
                  median(sides.playerIdlePss), median(sides.audaciousPss)),
    };
}

} // namespace bench
