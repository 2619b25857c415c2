// The count the hostile-content tests rely on: what it misses, they never
// see left behind.
#include "mci/gst/handles.h"
#include "tests/support/engine_objects.h"

#include <algorithm>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The parentheses are part of the search, as the descriptions put them around the type:
// "(GstPipeline) pipeline0" matches "GstPipeline" but not "Pipeline".
bool names(const std::vector<std::string>& objects, const std::string& type) {
    return std::ranges::any_of(objects, [&type](const std::string& object) {
        return object.find("(" + type + ")") != std::string::npos;
    });
}

TEST(EngineObjects, APipelineAndItsOutputAreCountedUntilTheyGo) {
    audiotest::countEngineObjects();
    gst_init(nullptr, nullptr);
    gsthandles::ElementPtr pipeline(gst_parse_launch("fakesrc ! pulsesink", nullptr));
    ASSERT_TRUE(pipeline);
    // Both objects must be seen alive first: liveEngineObjects() also returns nothing when no
    // tracer runs, so the empty list after the reset would prove nothing by itself.
    const std::vector<std::string> alive = audiotest::liveEngineObjects();
    EXPECT_TRUE(names(alive, "GstPipeline")) << testing::PrintToString(alive);
    EXPECT_TRUE(names(alive, "GstPulseSink")) << testing::PrintToString(alive);
    pipeline.reset();
    EXPECT_EQ(audiotest::liveEngineObjects(), std::vector<std::string>{});
}

} // namespace
