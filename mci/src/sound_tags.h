// What a sound's own tags say it is: its title, artist and album, taken from
// the tags as they pass on their way to the output. The demuxers and parsers
// send them before the first sound, so an open that has prerolled knows
// them. Nothing else of the tags is kept: not a picture, not a comment.
#pragma once

#include <cstddef>
#include <gst/gst.h>
#include <memory>
#include <mutex>
#include <string>

namespace mci::detail {

enum class TagItem { title, artist, album };

// A tag's text is cut, at a character's start, to this many bytes, so that a
// reply buffer of one more always holds it.
inline constexpr std::size_t longestTagText = 1023;

class SoundTags {
public:
    // Takes the tags that reach element's input from now on. The pad's probe
    // keeps what it gathers into alive while the pipeline lives.
    void gatherAt(GstElement* element);

    // The first text the tags gave for the item, in UTF-8; empty if none.
    std::string text(TagItem item) const;

private:
    struct Gathered {
        std::mutex mutex;
        std::string title;
        std::string artist;
        std::string album;
    };

    static GstPadProbeReturn onEvent(GstPad* pad, GstPadProbeInfo* info, gpointer gathered);
    static void dropGathered(gpointer gathered);

    std::shared_ptr<Gathered> gathered_ = std::make_shared<Gathered>();
};

} // namespace mci::detail
