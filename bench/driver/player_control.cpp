/*
 * Sends the key presses that drive the player's window, and times how long an action takes to be
 * heard at the sink.
 */
#include "bench/driver/player_control.h"

#include <stdexcept>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr auto soundLimit = 10s;
constexpr auto quietBefore = 300ms;

} // namespace

void chooseFirstFile(Session& session, WindowId window) {
    session.x().focus(window);
    for (int i = 0; i < 4; ++i) {
        session.x().key("Tab");
    }
    session.x().key("Down");
}

double secondsToSound(Session& session, SoundProbe& probe,
                      const std::function<Clock::time_point()>& trigger) {
    if (!probe.waitForQuiet(quietBefore, Clock::now() + soundLimit)) {
        throw std::runtime_error("the sink did not fall quiet");
    }
    // Armed after the quiet wait and before the trigger, so that sound arriving while trigger() is
    // still returning can count.
    probe.arm();
    const Clock::time_point start = trigger();
    const auto heard = probe.waitForSound(start + soundLimit);
    if (!heard) {
        throw std::runtime_error("no sound reached the sink");
    }
    // The lead-in is silence in the song itself, not delay: sound heard 0.50 s after the trigger
    // with a 0.05 s lead-in gives 0.45 s.
    return std::chrono::duration<double>(*heard - start).count() - session.songLeadIn();
}

std::unique_ptr<audiotest::ChildProcess> startMpg123(Session& session, Sound sound) {
    return session.launch({"mpg123", "-q", "-o", "pulse", session.song().string()},
                          session.musicFolder(), Screen::none, sound);
}

} // namespace bench
