// The first sample of an MP3's sound as the first sample played.
#pragma once

#include <gst/gst.h>

namespace mci::detail {

// An MP3 decoder hands out 529 samples of its own delay (silence, then a
// ramp) before the first sample of the stream. Where the file's LAME header
// gives its encoder's delay, the parser has the decoder leave out both; for
// every other MP3 the first frame is clipped here by the decoder's delay
// alone, as other players do, so that the sound starts 12 ms sooner at 44.1
// kHz. Frames after a seek elsewhere than the start are left alone. Nothing
// is done for a parser of another kind, or none.
void startWithTheFirstRealSample(GstElement* parser);

} // namespace mci::detail
