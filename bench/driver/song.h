// The sound file every player is held to: what a person's music library
// holds, an MP3 at 320 kbit/s, stereo, 44.1 kHz. Pink noise keeps every
// frame full, as music does; a tone would leave most of each frame unused
// and make decoding look cheaper than it is.
#pragma once

#include <filesystem>

namespace bench {

void writeSong(const std::filesystem::path& file, double seconds);

// How long the file itself is silent before its first loud sample (the
// encoder's delay, which the file does not declare), as mpg123 decodes it:
// no player can sound earlier, so it is taken off every player's time to
// sound alike.
double leadingSilenceSeconds(const std::filesystem::path& file);

} // namespace bench
