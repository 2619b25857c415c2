#include "tests/support/engine_objects.h"

#include <gst/gst.h>
#include <string>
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

// "(Type) name, N references, made at:" and the stack, a frame a line.
std::string describe(const GstStructure* object) {
    const GValue* value = gst_structure_get_value(object, "object");
    auto* made = value != nullptr && G_VALUE_HOLDS_OBJECT(value)
                     ? static_cast<GstObject*>(g_value_get_object(value))
                     : nullptr;
    std::string text = made != nullptr
                           ? std::string("(") + G_OBJECT_TYPE_NAME(made) + ") " +
                                 (GST_OBJECT_NAME(made) != nullptr ? GST_OBJECT_NAME(made) : "")
                           : std::string("(unknown)");
    guint references = 0;
    if (gst_structure_get_uint(object, "ref-count", &references) != FALSE) {
        text += ", " + std::to_string(references) + " references";
    }
    if (const gchar* trace = gst_structure_get_string(object, "trace")) {
        text += ", made at:\n";
        text += trace;
    }
    const GValue* changes = gst_structure_get_value(object, "ref-infos");
    const guint changeCount = changes != nullptr ? gst_value_list_get_size(changes) : 0;
    for (guint i = 0; i < changeCount; ++i) {
        const GstStructure* change = gst_value_get_structure(gst_value_list_get_value(changes, i));
        const gchar* what = gst_structure_get_string(change, "desc");
        guint left = 0;
        (void)gst_structure_get_uint(change, "ref-count", &left);
        text += std::string("\n") + (what != nullptr ? what : "changed") + " to " +
                std::to_string(left) + " at:\n";
        if (const gchar* trace = gst_structure_get_string(change, "trace")) {
            text += trace;
        }
    }
    return text;
}

} // namespace

void countEngineObjects(References references) {
    // The list is one quoted field: unquoted, the tracer reads the first
    // name as "filters=GstPipeline", a type that never exists, and counts
    // no pipeline at all. Each object keeps the stack that made it, so an
    // object left says which path made it, with line numbers. When every
    // reference keeps its stack too, line numbers would slow the engine's
    // work eightfold, and the stacks name functions only.
    const std::string tracer =
        std::string(R"(leaks(filters="GstPipeline,SviracFileSource,GstPulseSink",)") +
        (references == References::traced ? "stack-traces-flags=none,check-refs=true)"
                                          : "stack-traces-flags=full)");
    g_setenv("GST_TRACERS", tracer.c_str(), TRUE);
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
        described.push_back(
            describe(gst_value_get_structure(gst_value_list_get_value(objects, i))));
    }
    if (live != nullptr) {
        gst_structure_free(live);
    }
    return described;
}

} // namespace audiotest
