// Owning handles for the GStreamer and GLib objects that the sound engine, the
// tests' fixtures and the benchmarks hold, so that every early return
// releases what was made before it.
#pragma once

#include <gst/gst.h>
#include <memory>

namespace gsthandles {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};

// A pipeline must reach NULL before its last reference goes, or its streaming
// threads and audio stream would outlive it. It stops in READY on the way:
// after a streaming error the pipeline is in READY while its elements still
// stream, and a change straight to NULL closes the output, the first to
// change, while upstream still asks it about formats (PulseAudio's sink
// aborts the program when asked once closed). In READY every streaming
// thread has stopped, and only then do the elements close. A synchronous bus
// handler is dropped with the pipeline, since whatever it reports into may
// go next.
struct PipelineRelease {
    void operator()(GstElement* pipeline) const {
        GstState current = GST_STATE_NULL;
        gst_element_get_state(pipeline, &current, nullptr, 0);
        if (current != GST_STATE_NULL) {
            gst_element_set_state(pipeline, GST_STATE_READY);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        if (bus != nullptr) {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_object_unref(pipeline);
    }
};

struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};

struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

struct QueryUnref {
    void operator()(GstQuery* query) const { gst_query_unref(query); }
};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

struct IteratorFree {
    void operator()(GstIterator* iterator) const { gst_iterator_free(iterator); }
};

struct StructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};

struct TextFree {
    void operator()(gchar* text) const { g_free(text); }
};

using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using PipelinePtr = std::unique_ptr<GstElement, PipelineRelease>;
using BusPtr = std::unique_ptr<GstBus, ObjectUnref>;
using PadPtr = std::unique_ptr<GstPad, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using QueryPtr = std::unique_ptr<GstQuery, QueryUnref>;
using BufferPoolPtr = std::unique_ptr<GstBufferPool, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using IteratorPtr = std::unique_ptr<GstIterator, IteratorFree>;
using StructurePtr = std::unique_ptr<GstStructure, StructureFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;

} // namespace gsthandles
