/*
 * Puts a generated song behind a slowfs mount and turns a test case into the matching commands: a
 * delay if the case has one, a hang if not.
 */
#include "tests/support/slow_share.h"

#include "tests/support/sound_files.h"

namespace slowfs {

namespace {

// Called from the initializer of share_, so the song is written straight to the source folder
// before the mount exists.
std::filesystem::path sourceWithSong(const std::filesystem::path& dir, double toneHz,
                                     double seconds) {
    std::filesystem::path source = dir / "source";
    std::filesystem::create_directory(source);
    audiotest::writeTone(source / "song.mp3", audiotest::Format::mp3, toneHz, seconds);
    return source;
}

} // namespace

void PrintTo(const SlowCase& slow, std::ostream* out) {
    *out << slow.name;
}

SongOnAShare::SongOnAShare(const std::filesystem::path& dir, double toneHz, double seconds)
    : share_(sourceWithSong(dir, toneHz, seconds), dir / "share") {}

void SongOnAShare::slowDown(const SlowCase& slow) {
    if (slow.delay) {
        share_.delay(slow.operation, *slow.delay);
    } else {
        share_.hang(slow.operation);
    }
}

void SongOnAShare::heal(const SlowCase& slow) {
    // Releasing clears the hangs of every kind but leaves the delays, so the case's delay is set
    // to 0 as well. An operation already waiting out its delay still finishes that wait.
    share_.release();
    share_.delay(slow.operation, std::chrono::milliseconds(0));
}

} // namespace slowfs
