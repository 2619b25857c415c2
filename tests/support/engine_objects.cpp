#include "tests/support/engine_objects.h"

#include <gst/gst.h>
#include <string_view>

namespace audiotest {
namespace {

GstTracer* leaksTracer() {
    static GstTracer* const tracer = [] {
        GstTracer* found = nullptr;
        GList* tracers = gst_tracing_get_active_tracers();
        for (GList* item = tracers; item != nullptr; item = item->next) {
            if (found == nullptr &&
                std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GstLeaksTracer") {
                found = GST_TRACER(gst_object_ref(item->data));
            }
        }
        g_list_free_full(tracers, gst_object_unref);
        return found;
    }();
    return tracer;
}

} // namespace

void countEngineObjects() {
    // The list is one quoted field: unquoted, the tracer reads the first
    // name as "filters=GstPipeline", a type that never exists, and counts
    // no pipeline at all.
    g_setenv("GST_TRACERS", R"(leaks(filters="GstPipeline,SviracFileSource,GstPulseSink"))", TRUE);
}

std::vector<std::string> liveEngineObjects() {
    std::vector<std::string> described;
    GstTracer* tracer = leaksTracer();
    if (tracer == nullptr) {
        return described;
    }
    GstStructure* live = nullptr;
    g_signal_emit_by_name(tracer, "get-live-objects", &live);
    const GValue* objects =
        live == nullptr ? nullptr : gst_structure_get_value(live, "live-objects-list");
    const guint count = objects == nullptr ? 0 : gst_value_list_get_size(objects);
    for (guint i = 0; i < count; ++i) {
        gchar* text =
            gst_structure_to_string(gst_value_get_structure(gst_value_list_get_value(objects, i)));
        described.emplace_back(text);
        g_free(text);
    }
    if (live != nullptr) {
        gst_structure_free(live);
    }
    return described;
}

} // namespace audiotest
