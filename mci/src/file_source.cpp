/*
 * Implements a GStreamer source element that serves a FileWindow as one run of bytes, the prefix
 * first and the content view after it. setFileWindow stores the window in the element; when the
 * pipeline runs, GstBaseSrc learns the length from getSize and calls fill with an offset and a
 * buffer, and fill has readWindow join the two parts. The element keeps no read position, so a
 * seek is just another offset.
 */
#include "mci/src/file_source.h"

#include <algorithm>
#include <cerrno>
#include <gst/base/gstbasesrc.h>
#include <new>
#include <span>

namespace mci::detail {
namespace {

// NOLINTBEGIN(readability-identifier-naming): the names GObject's type macros expect.
struct SviracFileSource {
    GstBaseSrc parent{};
    FileWindow window;
};

struct SviracFileSourceClass {
    GstBaseSrcClass parent_class;
};

G_DEFINE_TYPE(SviracFileSource, svirac_file_source, GST_TYPE_BASE_SRC)
// NOLINTEND(readability-identifier-naming)

SviracFileSource* asFileSource(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, svirac_file_source_get_type(), SviracFileSource);
}

// Bytes [offset, offset + size) of what the window shows: how many there
// were, or -1 when the file could not be read.
gssize readWindow(const FileWindow& window, guint64 offset, guint8* data, gsize size) {
    gsize done = 0;
    if (offset < window.prefix.size()) {
        done = std::min<gsize>(size, window.prefix.size() - offset);
        std::copy_n(window.prefix.begin() + static_cast<std::ptrdiff_t>(offset), done, data);
    }
    const std::uint64_t contentSize = window.content ? window.content->size() : 0;
    // With a prefix of 100 bytes, offset 90 and size 30 copy 10 bytes and go on at content offset
    // 0 for 20 more. With size 5 this subtraction wraps, but done == size returns before the
    // result is used.
    const guint64 contentOffset = offset + done - window.prefix.size();
    if (done == size || contentOffset >= contentSize) {
        return static_cast<gssize>(done);
    }
    const gsize wanted = std::min<guint64>(size - done, contentSize - contentOffset);
    const gssize count =
        window.content->read(window.descriptor, contentOffset, std::span(data + done, wanted));
    return count < 0 ? -1 : static_cast<gssize>(done) + count;
}

guint64 windowSize(const FileWindow& window) {
    return window.prefix.size() + (window.content ? window.content->size() : 0);
}

GstFlowReturn fill(GstBaseSrc* base, guint64 offset, guint size, GstBuffer* buffer) {
    const FileWindow& window = asFileSource(base)->window;
    if (offset >= windowSize(window)) {
        return GST_FLOW_EOS;
    }
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE) == FALSE) {
        return GST_FLOW_ERROR;
    }
    const gssize count = readWindow(window, offset, map.data, size);
    // Unmapping may change errno, so the read's error is kept first for the message below.
    const int error = errno;
    gst_buffer_unmap(buffer, &map);
    if (count < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr),
                          ("reading at %" G_GUINT64_FORMAT ": %s", offset, g_strerror(error)));
        return GST_FLOW_ERROR;
    }
    if (count == 0) {
        return GST_FLOW_EOS;
    }
    // A read near the end can give fewer bytes than were asked for, so the buffer is cut to what
    // was filled.
    gst_buffer_set_size(buffer, count);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(count);
    return GST_FLOW_OK;
}

gboolean getSize(GstBaseSrc* base, guint64* size) {
    *size = windowSize(asFileSource(base)->window);
    return TRUE;
}

gboolean isSeekable(GstBaseSrc* /*base*/) {
    return TRUE;
}

// The window is a C++ object inside a GObject: made in place when the
// source is, destroyed when it goes.
void finalizeSource(GObject* object) {
    asFileSource(object)->window.~FileWindow();
    // The parent's finalize comes last, after the window has let go of its share of the content
    // view.
    G_OBJECT_CLASS(svirac_file_source_parent_class)->finalize(object);
}

void svirac_file_source_class_init(SviracFileSourceClass* type) {
    G_OBJECT_CLASS(type)->finalize = finalizeSource;
    GstElementClass* element = GST_ELEMENT_CLASS(type);
    static GstStaticPadTemplate output =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &output);
    gst_element_class_set_static_metadata(element, "Svirac file source", "Source/File",
                                          "Reads part of a file already opened, by offset",
                                          "Svirac");
    GstBaseSrcClass* source = GST_BASE_SRC_CLASS(type);
    source->fill = fill;
    source->get_size = getSize;
    source->is_seekable = isSeekable;
}

void svirac_file_source_init(SviracFileSource* self) {
    // GObject runs no C++ constructor on the instance, so the window must be built here before
    // setFileWindow can assign to it.
    new (&self->window) FileWindow{};
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

} // namespace

void registerFileSource() {
    gst_element_register(nullptr, fileSourceFactory, GST_RANK_NONE, svirac_file_source_get_type());
}

void setFileWindow(GstElement* source, const FileWindow& window) {
    // The copy shares ownership of the content view but borrows the descriptor and the prefix. It
    // takes no lock against fill.
    asFileSource(source)->window = window;
}

} // namespace mci::detail
