// Asking the output which formats it plays while the device lets it go: a
// question that comes late meets the output on its way back to NULL, where
// pulsesink frees the connection its instances share.
#include "mci/src/audio_output.h"
#include "tests/support/sound_servers.h"

#include <atomic>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using gsthandles::ElementPtr;

TEST(OutputQuery, AskedWhileTheOutputIsLetGoTheProgramGoesOn) {
    const audiotest::PulseServer server;
    gst_init(nullptr, nullptr);
    const ElementPtr output(gst_element_factory_make("pulsesink", nullptr));
    ASSERT_TRUE(output) << "no pulsesink";
    g_object_set(output.get(), "server", server.address().c_str(), nullptr);

    // The device's side: the output connected and let go, again and again.
    constexpr int cycles = 2000;
    std::atomic<bool> done = false;
    std::thread device([&] {
        for (int i = 0; i < cycles; ++i) {
            gst_element_set_state(output.get(), GST_STATE_READY);
            gst_element_set_state(output.get(), GST_STATE_NULL);
        }
        done = true;
    });
    // The late question's side; the answer does not matter, only that it
    // comes and the program lives.
    int asked = 0;
    while (!done) {
        (void)mci::detail::outputTakesNoFormat(output.get());
        ++asked;
    }
    device.join();
    EXPECT_GT(asked, 0);
}

} // namespace
