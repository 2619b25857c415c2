// What the engine makes, counted by GStreamer's leaks tracer: its pipelines,
// the sources that read its files and the sound outputs it connects. A test
// that plays hostile content checks these once the engine's work has ended,
// where LeakSanitizer would report the losses of GStreamer's plugins too.
#pragma once

#include <string>
#include <vector>

namespace audiotest {

// Whether each object also keeps the stack of every reference taken or
// given back, which says who holds one that was left: slower.
enum class References { untraced, traced };

// Starts the tracer: call before GStreamer starts.
void countEngineObjects(References references = References::untraced);

// Each of those objects alive now, as the tracer describes it; none when the
// engine has let go of everything it made, or when the tracer is not running.
std::vector<std::string> liveEngineObjects();

} // namespace audiotest
