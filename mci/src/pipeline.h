// The pipeline of one attempt at an open: the opened file's source, a
// decoding chain, the converters and the sound output.
#pragma once

#include "mci/gst/handles.h"
#include "mci/src/opened_file.h"

#include <gst/gst.h>
#include <string_view>

namespace mci::detail {

// The names the description gives the converters behind the chain: the
// first one, which decoded sound reaches before the output can hold it up,
// and the last one, which the output is linked to.
inline constexpr const char* converterName = "converter";
inline constexpr const char* tailName = "tail";

gsthandles::ElementPtr childNamed(GstElement* bin, const char* name);
// The chain's parser, once the pipeline has one; nothing before.
gsthandles::ElementPtr findParser(GstElement* pipeline);

struct BuiltPipeline {
    gsthandles::PipelinePtr pipeline;
    GstElement* output = nullptr; // owned by pipeline
};

// The file's window through the chain to the output, which the pipeline
// takes a reference of its own to. Nothing when the chain cannot be made or
// the output cannot be linked.
BuiltPipeline buildPipeline(std::string_view chain, const OpenedFile& file, GstElement* output);

} // namespace mci::detail
