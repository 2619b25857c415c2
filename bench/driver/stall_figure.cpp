/*
 * Measures how long a playing player takes to put up a window when Play is pressed while its sound
 * server is frozen. For both servers, stallFigure keeps one probe across the rounds, and each
 * round starts a fresh player, confirms through the probe that it sounds, and only then freezes
 * the server. The median of the rounds becomes a row judged against a fixed bound.
 */
#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"
#include "tests/support/sound_servers.h"

#include <stdexcept>
#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto probeLatency = 20ms;
constexpr auto boxLimit = 120s;
constexpr auto soundLimit = 15s;
// What the sound client waits for each request to a server that does not
// answer: Play once waited several of these.
constexpr double clientTimeoutSeconds = 30;
constexpr double boundSeconds = 5;

// The player plays; the server is stopped; Play is pressed. Seconds until
// the box saying there is no sound output is mapped.
double stalledRound(Session& session, SoundProbe& probe, Sound sound) {
    StartedWindow started =
        session.startWindow(session.programs().svirac, session.musicFolder(), sound);
    chooseFirstFile(session, started.window);
    // Lets sound from the previous round die away, so that it is not taken for this player's.
    probe.waitForQuiet(300ms, Clock::now() + soundLimit);
    probe.arm();
    session.x().key("Return");
    if (!probe.waitForSound(Clock::now() + soundLimit)) {
        throw std::runtime_error("no sound reached the sink");
    }
    audiotest::Freezable& server = session.serverProcess(sound);
    server.freeze();
    // Clears earlier window events, because the next window mapped is taken to be the box.
    session.x().forgetEvents();
    const Clock::time_point pressed = session.x().key("Return");
    const auto box = session.x().waitForMap(pressed + boxLimit);
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    // Thawed before the missing box is reported, so the server runs again on that path too.
    server.thaw();
    started.process->terminate();
    if (!box) {
        throw std::runtime_error("no box while the server was stopped");
    }
    return seconds;
}

} // namespace

std::vector<Row> stallFigure(Session& session) {
    std::vector<Row> rows;
    const int rounds = session.settings().smoke ? 1 : 3;
    for (const Sound sound : {Sound::pulseAudio, Sound::pipeWire}) {
        SoundProbe probe(session.pulseAddress(sound), probeLatency);
        std::vector<double> seconds;
        for (int round = 0; round < rounds; ++round) {
            seconds.push_back(stalledRound(session, probe, sound));
            progress("stalled " + nameOf(sound) + ": round " + std::to_string(round + 1) + ", " +
                     milliseconds(seconds.back()));
        }
        // A median of 3 s, for example, gives a ratio of 3 / 30 = 0.1 and passes the 5 s bound.
        const double answer = median(seconds);
        rows.push_back(
            {"Play while playing, " + nameOf(sound) + " stopped (SIGSTOP): the no-output box",
             milliseconds(answer),
             "the sound client's wait " + fixed(clientTimeoutSeconds, 0) + " s a request",
             fixed(answer / clientTimeoutSeconds, 2), "<= " + fixed(boundSeconds, 0) + " s",
             answer <= boundSeconds});
    }
    return rows;
}

} // namespace bench
