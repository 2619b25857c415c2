#include "bench/driver/figures.h"
#include "bench/driver/process_stats.h"

#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

struct StartSample {
    double seconds = 0;
    double firstFrameSeconds = 0;
    Memory idle;
};

// Times the start, then lets the program finish painting and go idle
// before weighing it.
StartSample startAndSettle(Session& session, const std::string& program) {
    StartedWindow started = session.startWindow(program, session.musicFolder());
    std::this_thread::sleep_for(session.settings().smoke ? 500ms : 2s);
    StartSample sample{started.seconds, started.firstFrameSeconds,
                       memoryOf(started.process->pid())};
    started.process->terminate();
    return sample;
}

struct Side {
    std::vector<double> seconds;
    std::vector<double> firstFrameSeconds;
    std::vector<double> residentMiB;
    std::vector<double> proportionalMiB;

    void add(const StartSample& sample) {
        seconds.push_back(sample.seconds);
        firstFrameSeconds.push_back(sample.firstFrameSeconds);
        residentMiB.push_back(sample.idle.residentMiB);
        proportionalMiB.push_back(sample.idle.proportionalMiB);
    }
};

Row memoryRow(const std::string& figure, const std::vector<double>& player,
              const std::vector<double>& floor) {
    const double ratio = median(player) / median(floor);
    return {figure,
            fixed(median(player), 1) + " MiB",
            "one-button Qt window " + fixed(median(floor), 1) + " MiB",
            fixed(ratio, 2),
            "<= 1.15",
            ratio <= 1.15};
}

} // namespace

std::vector<Row> startFigure(Session& session) {
    const std::string& player = session.programs().svirac;
    const std::string& floor = session.programs().floorWindow;
    // Unmeasured starts warm the file and font caches, as any earlier start
    // would have on a desktop.
    startAndSettle(session, player);
    startAndSettle(session, floor);

    Side playerSide;
    Side floorSide;
    for (int run = 0; run < session.settings().startRuns; ++run) {
        // Alternating which goes first spreads the machine's drift over both.
        const bool playerFirst = run % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            (isPlayer ? playerSide : floorSide)
                .add(startAndSettle(session, isPlayer ? player : floor));
        }
        progress("start to window: run " + std::to_string(run + 1) + ", svirac " +
                 milliseconds(playerSide.seconds.back()) + ", floor " +
                 milliseconds(floorSide.seconds.back()));
    }
    const double ratio = median(playerSide.seconds) / median(floorSide.seconds);
    const double frameRatio =
        median(playerSide.firstFrameSeconds) / median(floorSide.firstFrameSeconds);
    return {
        {"Start to window", milliseconds(median(playerSide.seconds)),
         "one-button Qt window " + milliseconds(median(floorSide.seconds)), fixed(ratio, 2),
         "<= 1.15", ratio <= 1.15},
        // The window can be mapped before anything is drawn into it; this is
        // when a person first sees its content.
        {"Start to first frame drawn", milliseconds(median(playerSide.firstFrameSeconds)),
         "one-button Qt window " + milliseconds(median(floorSide.firstFrameSeconds)),
         fixed(frameRatio, 2), "for information", std::nullopt},
        memoryRow("Memory at idle (RSS)", playerSide.residentMiB, floorSide.residentMiB),
        memoryRow("Memory at idle (PSS)", playerSide.proportionalMiB, floorSide.proportionalMiB),
    };
}

} // namespace bench
