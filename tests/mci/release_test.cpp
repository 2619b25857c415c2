// Releasing a pipeline while its streaming thread still negotiates: an output
// may not be asked about formats once it has begun to close, since PulseAudio's
// sink aborts the whole program when asked after closing.
#include "mci/gst/handles.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

using gsthandles::CapsPtr;
using gsthandles::ElementPtr;
using gsthandles::ErrorPtr;
using gsthandles::PadPtr;
using gsthandles::PipelinePtr;

struct Askings {
    GstElement* output = nullptr;
    std::atomic<int> all{0};
    std::atomic<int> whileClosing{0};
};

bool isClosing(GstElement* output) {
    GST_OBJECT_LOCK(output);
    const bool closing = GST_STATE_TARGET(output) == GST_STATE_NULL;
    GST_OBJECT_UNLOCK(output);
    return closing;
}

// Streaming goes on asking what the output takes until its own pad is told to
// stop, as a decoder does that renegotiates while the pipeline goes down.
GstPadProbeReturn askUntilStopped(GstPad* pad, GstPadProbeInfo* /*info*/, gpointer data) {
    auto* askings = static_cast<Askings*>(data);
    while (GST_PAD_IS_FLUSHING(pad) == FALSE) {
        if (isClosing(askings->output)) {
            ++askings->whileClosing;
        }
        const CapsPtr taken(gst_pad_peer_query_caps(pad, nullptr));
        ++askings->all;
    }
    return GST_PAD_PROBE_REMOVE;
}

class Release : public testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(Release, NoOutputIsAskedAboutFormatsOnceItCloses) {
    for (int round = 0; round < 20; ++round) {
        // Outlives the pipeline, whose streaming thread counts into it.
        Askings askings;
        GError* parseError = nullptr;
        PipelinePtr pipeline(gst_parse_launch(
            "audiotestsrc name=source samplesperbuffer=64 ! fakesink name=output sync=false",
            &parseError));
        const ErrorPtr error(parseError);
        ASSERT_TRUE(pipeline) << (error ? error->message : "");
        const ElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
        const ElementPtr output(gst_bin_get_by_name(GST_BIN(pipeline.get()), "output"));
        const PadPtr streaming(gst_element_get_static_pad(source.get(), "src"));
        askings.output = output.get();
        // The first sound never reaches the output, so the pipeline is still
        // on its way to PAUSED when it goes, as one whose file fails does.
        gst_pad_add_probe(streaming.get(), GST_PAD_PROBE_TYPE_BUFFER, askUntilStopped, &askings,
                          nullptr);
        ASSERT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_ASYNC);
        ASSERT_TRUE(audiotest::waitUntil([&askings] { return askings.all >= 10; }));
        // An error of a streaming thread ends the pipeline's way up: it is
        // back in READY, while its elements still stream in PAUSED.
        GError* failure = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "test");
        gst_element_post_message(source.get(),
                                 gst_message_new_error(GST_OBJECT(source.get()), failure, "test"));
        g_error_free(failure);
        ASSERT_EQ(gst_element_get_state(pipeline.get(), nullptr, nullptr, 0),
                  GST_STATE_CHANGE_FAILURE);

        pipeline.reset();
        EXPECT_EQ(askings.whileClosing, 0) << "in round " << round;
    }
}

} // namespace
