/*
 * Hangs a probe on an element's sink pad that copies the title, artist and album from passing tag
 * events into a record guarded by a mutex. The probe and the SoundTags object share that record,
 * so an event may write to it while text() reads from another thread. Each text is checked and cut
 * to length before it is kept, and a later tag does not replace one already kept.
 */
#include "mci/src/sound_tags.h"

#include "mci/gst/handles.h"

#include <memory>

namespace mci::detail {
namespace {

using gsthandles::PadPtr;
using gsthandles::TextPtr;

// Cut at a character's start: a UTF-8 continuation byte is 10xxxxxx.
std::string cutToLongest(std::string text) {
    if (text.size() <= longestTagText) {
        return text;
    }
    // text[end] is the first byte to drop; if it continues a character, the cut moves back to that
    // character's lead byte. A two-byte character at 1022 and 1023 thus leaves 1022 bytes.
    std::size_t end = longestTagText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    text.resize(end);
    return text;
}

// Several values of one tag (two artists) come as one text, as GStreamer
// joins them.
void keepFirst(std::string& kept, const GstTagList* tags, const char* tag) {
    if (!kept.empty()) {
        return;
    }
    gchar* raw = nullptr;
    if (gst_tag_list_get_string(tags, tag, &raw) == FALSE) {
        return;
    }
    const TextPtr value(raw);
    // GStreamer's tags are UTF-8; one that is not is not shown.
    if (g_utf8_validate(value.get(), -1, nullptr) != FALSE) {
        kept = cutToLongest(value.get());
    }
}

} // namespace

void SoundTags::gatherAt(GstElement* element) {
    const PadPtr input(gst_element_get_static_pad(element, "sink"));
    if (!input) {
        return;
    }
    // The probe gets a shared_ptr of its own on the heap, which GStreamer passes to dropGathered
    // when the probe goes, so the record can outlive this object.
    gst_pad_add_probe(input.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &SoundTags::onEvent,
                      std::make_unique<std::shared_ptr<Gathered>>(gathered_).release(),
                      &SoundTags::dropGathered);
}

void SoundTags::dropGathered(gpointer gathered) {
    const std::unique_ptr<std::shared_ptr<Gathered>> owned(
        static_cast<std::shared_ptr<Gathered>*>(gathered));
}

GstPadProbeReturn SoundTags::onEvent(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer gathered) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) {
        return GST_PAD_PROBE_OK;
    }
    // The list still belongs to the event, so it is read here and not freed.
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    Gathered& into = **static_cast<std::shared_ptr<Gathered>*>(gathered);
    const std::scoped_lock lock(into.mutex);
    keepFirst(into.title, tags, GST_TAG_TITLE);
    keepFirst(into.artist, tags, GST_TAG_ARTIST);
    keepFirst(into.album, tags, GST_TAG_ALBUM);
    return GST_PAD_PROBE_OK;
}

std::string SoundTags::text(TagItem item) const {
    const std::scoped_lock lock(gathered_->mutex);
    switch (item) {
    case TagItem::title:
        return gathered_->title;
    case TagItem::artist:
        return gathered_->artist;
    case TagItem::album:
        return gathered_->album;
    }
    return {};
}

} // namespace mci::detail
