// A sound file on a share made slow by the test (see slow_fs.h), and the
// cases the tests on it are run for.
#pragma once

#include "tests/support/slow_fs.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace slowfs {

// How the share is slow: one kind of operation is delayed, or held.
struct SlowCase {
    std::string name;
    std::string operation;
    std::optional<std::chrono::milliseconds> delay; // none: the operation hangs
};

// A test's name says enough of its case.
void PrintTo(const SlowCase& slow, std::ostream* out);

// song.mp3, a tone of that pitch and length, written in dir/source and seen
// through a share mounted on dir/share.
class SongOnAShare {
public:
    SongOnAShare(const std::filesystem::path& dir, double toneHz, double seconds);

    const std::filesystem::path& mountPoint() const { return share_.mountPoint(); }
    // From the next operation of the case's kind on.
    void slowDown(const SlowCase& slow);
    // Lets what is held go on, and the operations of the case's kind answer
    // at once again.
    void heal(const SlowCase& slow);

private:
    SlowFs share_;
};

} // namespace slowfs
