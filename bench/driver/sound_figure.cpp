#include "bench/driver/figures.h"
#include "bench/driver/player_control.h"
#include "tests/support/processes.h"

#include <thread>

namespace bench {
namespace {

using namespace std::chrono_literals;

// The monitor's latency: small, so that it adds little to every time.
constexpr auto probeLatency = 5ms;

struct PlayerTimes {
    double first = 0;
    std::vector<double> byEnter;
    std::vector<double> byAccessKey;
};

// A fresh player: the first Play after its start, then Stop and Play again
// on the same running player, by Enter and by the access key in turn.
PlayerTimes playerRound(Session& session, SoundProbe& probe, Sound sound) {
    StartedWindow started =
        session.startWindow(session.programs().svirac, session.musicFolder(), sound);
    chooseFirstFile(session, started.window);
    // A person takes a moment between the window appearing and pressing Play.
    std::this_thread::sleep_for(500ms);
    const auto byEnter = [&session] { return session.x().key("Return"); };
    const auto byAccessKey = [&session] { return session.x().chord("Alt_L", "p"); };
    PlayerTimes times;
    times.first = secondsToSound(session, probe, byEnter);
    for (int i = 0; i < session.settings().warmPlays; ++i) {
        session.x().key("Escape");
        times.byEnter.push_back(secondsToSound(session, probe, byEnter));
        session.x().key("Escape");
        times.byAccessKey.push_back(secondsToSound(session, probe, byAccessKey));
    }
    started.process->terminate();
    return times;
}

double mpg123Round(Session& session, SoundProbe& probe, Sound sound) {
    std::unique_ptr<audiotest::ChildProcess> mpg123;
    const double seconds = secondsToSound(session, probe, [&] {
        const Clock::time_point start = Clock::now();
        mpg123 = startMpg123(session, sound);
        return start;
    });
    mpg123->terminate();
    return seconds;
}

struct ServerTimes {
    std::vector<double> first;
    std::vector<double> byEnter;
    std::vector<double> byAccessKey;
    std::vector<double> mpg123;
};

ServerTimes measureOn(Session& session, Sound sound) {
    SoundProbe probe(session.pulseAddress(sound), probeLatency);
    // Unmeasured rounds warm the caches (GStreamer's plugin registry among
    // them), as earlier use would have on a desktop.
    playerRound(session, probe, sound);
    mpg123Round(session, probe, sound);

    ServerTimes times;
    for (int round = 0; round < session.settings().soundRounds; ++round) {
        const bool playerFirst = round % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            if (isPlayer) {
                const PlayerTimes player = playerRound(session, probe, sound);
                times.first.push_back(player.first);
                times.byEnter.insert(times.byEnter.end(), player.byEnter.begin(),
                                     player.byEnter.end());
                times.byAccessKey.insert(times.byAccessKey.end(), player.byAccessKey.begin(),
                                         player.byAccessKey.end());
            } else {
                times.mpg123.push_back(mpg123Round(session, probe, sound));
            }
        }
        progress("play to sound on " + nameOf(sound) + ": round " + std::to_string(round + 1) +
                 ", first " + milliseconds(times.first.back()) + ", Enter " +
                 milliseconds(times.byEnter.back()) + ", Alt+P " +
                 milliseconds(times.byAccessKey.back()) + ", mpg123 " +
                 milliseconds(times.mpg123.back()));
    }
    return times;
}

Row latencyRow(const std::string& figure, double player, double mpg123, double limit) {
    return {figure,
            milliseconds(player),
            "mpg123 start to sound " + milliseconds(mpg123),
            fixed(player / mpg123, 2),
            "<= " + fixed(limit * 1000, 0) + " ms",
            player <= limit};
}

// Held to mpg123 as a person hears both: from the key, or from mpg123's
// start, to the first loud sample, the song's silent lead-in included.
Row ratioRow(const std::string& figure, double player, double mpg123, double leadIn) {
    const double ratio = (player + leadIn) / (mpg123 + leadIn);
    return {figure,
            milliseconds(player + leadIn),
            "mpg123 start to sound " + milliseconds(mpg123 + leadIn),
            fixed(ratio, 2),
            "<= 1.05",
            ratio <= 1.05};
}

} // namespace

std::vector<Row> soundFigure(Session& session) {
    const double leadIn = session.songLeadIn();
    progress("play to sound: the song's own lead-in of " + milliseconds(leadIn) +
             " is taken off the absolute times");
    std::vector<Row> rows;
    for (const Sound sound : {Sound::pulseAudio, Sound::pipeWire}) {
        const ServerTimes times = measureOn(session, sound);
        const double mpg123 = median(times.mpg123);
        if (sound == Sound::pulseAudio) {
            rows.push_back(
                latencyRow("Play to sound, first Play", median(times.first), mpg123, 0.080));
            rows.push_back(
                latencyRow("Play to sound, warm Play", median(times.byEnter), mpg123, 0.030));
        } else {
            // The absolute targets above were set on PulseAudio; PipeWire's
            // bridge takes longer for every client, mpg123 too.
            rows.push_back(
                {"Play to sound on PipeWire, first Play", milliseconds(median(times.first)),
                 "mpg123 start to sound " + milliseconds(mpg123),
                 fixed(median(times.first) / mpg123, 2), "for information", std::nullopt});
        }
        const std::string server = " (" + nameOf(sound) + ", with the lead-in)";
        rows.push_back(
            ratioRow("Play to sound by Enter" + server, median(times.byEnter), mpg123, leadIn));
        rows.push_back(
            ratioRow("Play to sound by Alt+P" + server, median(times.byAccessKey), mpg123, leadIn));
    }
    return rows;
}

} // namespace bench
