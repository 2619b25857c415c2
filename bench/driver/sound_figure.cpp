#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"

#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

// The monitor's latency: small, so that it adds little to every time.
constexpr auto probeLatency = 5ms;

struct PlayerTimes {
    double first = 0;
    std::vector<double> warm;
};

// A fresh player: the first Play after its start, then Stop and Play again
// on the same running player.
PlayerTimes playerRound(Session& session, SoundProbe& probe) {
    StartedWindow started = session.startWindow(session.programs().svirac, session.musicFolder());
    chooseFirstFile(session, started.window);
    // A person takes a moment between the window appearing and pressing Play.
    std::this_thread::sleep_for(500ms);
    const auto pressPlay = [&session] { return session.x().key("Return"); };
    PlayerTimes times;
    times.first = secondsToSound(session, probe, pressPlay);
    for (int i = 0; i < session.settings().warmPlays; ++i) {
        session.x().key("Escape");
        times.warm.push_back(secondsToSound(session, probe, pressPlay));
    }
    started.process->terminate();
    return times;
}

double mpg123Round(Session& session, SoundProbe& probe) {
    std::unique_ptr<audiotest::ChildProcess> mpg123;
    const double seconds = secondsToSound(session, probe, [&] {
        const Clock::time_point start = Clock::now();
        mpg123 = startMpg123(session);
        return start;
    });
    mpg123->terminate();
    return seconds;
}

Row latencyRow(const std::string& figure, double player, double mpg123, double limit) {
    return {figure,
            milliseconds(player),
            "mpg123 start to sound " + milliseconds(mpg123),
            fixed(player / mpg123, 2),
            "<= " + fixed(limit * 1000, 0) + " ms",
            player <= limit};
}

} // namespace

std::vector<Row> soundFigure(Session& session) {
    SoundProbe probe(session.pulse(), probeLatency);
    progress("play to sound: the song's own lead-in of " + milliseconds(session.songLeadIn()) +
             " is taken off every time");
    // Unmeasured rounds warm the caches (GStreamer's plugin registry among
    // them), as earlier use would have on a desktop.
    playerRound(session, probe);
    mpg123Round(session, probe);

    std::vector<double> first;
    std::vector<double> warm;
    std::vector<double> mpg123;
    for (int round = 0; round < session.settings().soundRounds; ++round) {
        const bool playerFirst = round % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            if (isPlayer) {
                const PlayerTimes times = playerRound(session, probe);
                first.push_back(times.first);
                warm.insert(warm.end(), times.warm.begin(), times.warm.end());
            } else {
                mpg123.push_back(mpg123Round(session, probe));
            }
        }
        progress("play to sound: round " + std::to_string(round + 1) + ", first " +
                 milliseconds(first.back()) + ", warm " + milliseconds(warm.back()) + ", mpg123 " +
                 milliseconds(mpg123.back()));
    }
    return {
        latencyRow("Play to sound, first Play", median(first), median(mpg123), 0.080),
        latencyRow("Play to sound, warm Play", median(warm), median(mpg123), 0.030),
    };
}

} // namespace bench
