// Owning handles for the GStreamer and GLib objects the service holds, so that
// every early return releases what was made before it.
#pragma once

#include <gst/gst.h>
#include <memory>

namespace mci::detail {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// A pipeline must reach NULL before its last reference goes, or its streaming
// threads and audio stream would outlive it.
struct PipelineRelease {
    void operator()(GstElement* pipeline) const;
};

struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

struct IteratorFree {
    void operator()(GstIterator* iterator) const { gst_iterator_free(iterator); }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PipelinePtr = std::unique_ptr<GstElement, PipelineRelease>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using IteratorPtr = std::unique_ptr<GstIterator, IteratorFree>;

} // namespace mci::detail
