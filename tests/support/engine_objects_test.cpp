// The count the hostile-content tests rely on: what it misses, they never
// see left behind.
#include "tests/support/engine_objects.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

bool names(const std::vector<std::string>& objects, const std::string& type) {
    for (const std::string& object : objects) {
        if (object.find("(" + type + ")") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(EngineObjects, APipelineAndItsOutputAreCountedUntilTheyGo) {
    audiotest::countEngineObjects();
    gst_init(nullptr, nullptr);
    GstElement* pipeline = gst_parse_launch("fakesrc ! pulsesink", nullptr);
    ASSERT_NE(pipeline, nullptr);
    const std::vector<std::string> alive = audiotest::liveEngineObjects();
    EXPECT_TRUE(names(alive, "GstPipeline")) << testing::PrintToString(alive);
    EXPECT_TRUE(names(alive, "GstPulseSink")) << testing::PrintToString(alive);
    gst_object_unref(pipeline);
    EXPECT_EQ(audiotest::liveEngineObjects(), std::vector<std::string>{});
}

} // namespace
