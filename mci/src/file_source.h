// The pipeline's source: bytes of a file the engine has opened itself, read
// from that descriptor by offset. The pipeline so reads exactly the file that
// was checked, even if its name has since been given to another one, and it
// reads from where the sound starts: a tag in front that is not needed, such
// as a cover picture of many megabytes, is never read at all, nor is large
// metadata inside the file (see large_metadata.h). What is worth reading of
// such a tag comes first, from memory.
#pragma once

#include "mci/src/content_view.h"

#include <cstdint>
#include <gst/gst.h>
#include <memory>
#include <span>

namespace mci::detail {

// The factory name the element is registered under, for pipeline descriptions.
inline constexpr const char* fileSourceFactory = "sviracfilesource";

// Registers the element; call once, after gst_init.
void registerFileSource();

// Which bytes a source reads: prefix, then the view of the descriptor. The
// descriptor must stay open, and the prefix stay, as long as the source's
// pipeline exists.
struct FileWindow {
    int descriptor = -1;
    std::shared_ptr<const ContentView> content;
    std::span<const std::uint8_t> prefix;
};

// Points a source made from fileSourceFactory at its bytes, before it starts.
void setFileWindow(GstElement* source, const FileWindow& window);

} // namespace mci::detail
