// Driving the player's window from the keyboard, as a person would.
#pragma once

#include "bench/driver/session.h"
#include "bench/driver/sound_probe.h"
#include "tests/support/processes.h"

#include <functional>

namespace bench {

// Moves the focus to the file list and chooses its first file: the focus
// starts on Play, then Tab goes to Stop, the drive list, the folder list and
// the file list, where the first Down chooses the first file.
void chooseFirstFile(Session& session, WindowId window);

// Seconds from what trigger() returns (the moment it acted) until sound
// arrives at the sink, less the song's own silent lead-in. Waits for the
// sink to be quiet first, so that nothing before the trigger counts.
double secondsToSound(Session& session, SoundProbe& probe,
                      const std::function<Clock::time_point()>& trigger);

// Starts mpg123 on the song, the other side of several figures.
std::unique_ptr<audiotest::ChildProcess> startMpg123(Session& session,
                                                     Sound sound = Sound::pulseAudio);

} // namespace bench
