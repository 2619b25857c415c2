// A disk or network share that answers slowly or not at all, made by a FUSE
// file system of the test's own: the open keeps its bound, paid once for the
// whole open, and leaves nothing behind that holds the alias.
#include "mci/testing/in_process.h"
#include "tests/support/mci_commands.h"
#include "tests/support/slow_fs.h"
#include "tests/support/slow_share.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <chrono>
#include <condition_variable>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using audiotest::Format;
using mcitest::openCommand;
using mcitest::send;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* alias = "mp3muzika";
// The open's own bound is five seconds; the rest is room for a busy machine.
constexpr auto answerLimit = 7s;

// What the open answers on such a share.
struct SlowOpen : slowfs::SlowCase {
    MCIERROR expected;
};

void PrintTo(const SlowOpen& slow, std::ostream* out) {
    slowfs::PrintTo(slow, out);
}

class SlowShare : public testing::TestWithParam<SlowOpen> {
protected:
    void SetUp() override {
        if (const auto why = slowfs::unavailable()) {
            GTEST_SKIP() << *why;
        }
        share_.emplace(dir_.path(), 440.0, 2.0);
        audiotest::writeTone(local_, Format::wav, 440.0, 1.0);
        mci::testing::setAudioOutput("fakesink sync=false");
    }

    void TearDown() override {
        send("close all");
        // Unmounting fails whatever still waits on the share, at once.
        share_.reset();
        mci::testing::setAudioOutput("");
    }

    audiotest::TempDir dir_{"svirac-share"};
    fs::path local_ = dir_ / "local.wav";
    std::optional<slowfs::SongOnAShare> share_;
};

TEST_P(SlowShare, OpenAnswersWithinItsBoundAndTheAliasOpensAgain) {
    const SlowOpen& slow = GetParam();
    share_->slowDown(slow);
    const auto started = Clock::now();
    EXPECT_EQ(send(openCommand(share_->mountPoint() / "song.mp3", alias)), slow.expected);
    const auto took = Clock::now() - started;
    EXPECT_LT(took, answerLimit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // Whatever the late open still does, the alias is free again.
    EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
    EXPECT_EQ(send(openCommand(local_, alias)), mci::ok);
    EXPECT_EQ(send(std::string("play ") + alias), mci::ok);
}

// An open of three seconds fits the bound only if the file is opened once.
INSTANTIATE_TEST_SUITE_P(
    Shares, SlowShare,
    testing::Values(SlowOpen{{"OpenOfThreeSecondsIsPaidOnce", "open", 3000ms}, mci::ok},
                    SlowOpen{{"OpenOfEightSeconds", "open", 8000ms}, mci::openTimedOut},
                    SlowOpen{{"OpenThatHangs", "open", std::nullopt}, mci::openTimedOut},
                    SlowOpen{{"ReadsOfTenSeconds", "read", 10000ms}, mci::openTimedOut},
                    SlowOpen{{"ReadsOfThirtySeconds", "read", 30000ms}, mci::openTimedOut},
                    SlowOpen{{"ReadsThatHang", "read", std::nullopt}, mci::openTimedOut}),
    [](const auto& info) { return info.param.name; });

// A share that hangs while its file plays: the commands that follow give up
// on it within their bound, and the alias opens again.
TEST(SlowShareWhilePlaying, CommandsGiveUpOnAHungShareAndTheAliasOpensAgain) {
    if (const auto why = slowfs::unavailable()) {
        GTEST_SKIP() << *why;
    }
    audiotest::TempDir dir("svirac-share");
    fs::create_directory(dir / "source");
    audiotest::writeTone(dir / "source" / "song.wav", Format::wav, 440.0, 30.0);
    audiotest::writeTone(dir / "local.wav", Format::wav, 440.0, 1.0);
    std::optional<slowfs::SlowFs> share;
    share.emplace(dir / "source", dir / "share");
    mci::testing::setAudioOutput("fakesink sync=true");

    ASSERT_EQ(send(openCommand(share->mountPoint() / "song.wav", alias)), mci::ok);
    ASSERT_EQ(send(std::string("play ") + alias), mci::ok);
    share->hang("read");
    share->hang("getattr");
    // Stopped, then played again: the output restarts, and reads the share.
    send(std::string("stop ") + alias);
    const auto started = Clock::now();
    const MCIERROR played = send(std::string("play ") + alias);
    // Which depends on where the pipeline stood when the share hung.
    EXPECT_TRUE(played == mci::ok || played == mci::openTimedOut ||
                played == mci::deviceNotAnswering)
        << played;
    EXPECT_LT(Clock::now() - started, answerLimit + 1s);
    const auto closing = Clock::now();
    EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
    EXPECT_LT(Clock::now() - closing, 3s);
    EXPECT_EQ(send(openCommand(dir / "local.wav", alias)), mci::ok);

    send("close all");
    share.reset();
    mci::testing::setAudioOutput("");
}

// ---- Sound that a restart throws away --------------------------------------

// Holds the streaming thread of a playing sound where a busy machine may keep
// it, just before the parser pushes its next piece of sound, and lets that
// piece go only when play after stop has stopped the output and is about to
// start it again, with the share hung from then on: the piece is decoded, and
// the stopped output refuses it. The restart then waits for sound the hung
// share never gives.
struct PushHeldAcrossARestart {
    std::mutex mutex;
    std::condition_variable changed;
    std::string outputName;
    slowfs::SlowFs* share = nullptr;
    bool holdingNextPush = false;
    bool pushHeld = false;
    bool letGo = false;
    bool refusedByTheOutput = false;
    bool outputAboutToStart = false;

    // Each wait is bounded, so that a restart that no longer runs this way
    // fails the test's checks instead of hanging it.
    template <typename Condition> bool waitFor(std::unique_lock<std::mutex>& lock, Condition done) {
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};

// NOLINTBEGIN(readability-identifier-naming): the names GObject's type macros expect.
struct RestartTracer {
    GstTracer parent{};
    PushHeldAcrossARestart watch;
};

struct RestartTracerClass {
    GstTracerClass parent_class;
};

G_DEFINE_TYPE(RestartTracer, restart_tracer, GST_TYPE_TRACER)
// NOLINTEND(readability-identifier-naming)

RestartTracer* asRestartTracer(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, restart_tracer_get_type(), RestartTracer);
}

bool parserPad(GstPad* pad) {
    GstElement* parent = GST_PAD_PARENT(pad);
    GstElementFactory* factory = parent != nullptr ? gst_element_get_factory(parent) : nullptr;
    return factory != nullptr &&
           std::string_view(GST_OBJECT_NAME(factory)) == std::string_view("wavparse");
}

void beforePush(GObject* tracer, GstClockTime /*when*/, GstPad* pad, GstBuffer* /*buffer*/) {
    PushHeldAcrossARestart& watch = asRestartTracer(tracer)->watch;
    std::unique_lock lock(watch.mutex);
    if (!watch.holdingNextPush || !parserPad(pad)) {
        return;
    }
    watch.holdingNextPush = false;
    watch.pushHeld = true;
    watch.changed.notify_all();
    watch.waitFor(lock, [&] { return watch.letGo; });
}

void afterPush(GObject* tracer, GstClockTime /*when*/, GstPad* pad, GstFlowReturn result) {
    PushHeldAcrossARestart& watch = asRestartTracer(tracer)->watch;
    const std::scoped_lock lock(watch.mutex);
    if (watch.letGo && !watch.refusedByTheOutput && parserPad(pad)) {
        watch.refusedByTheOutput = result == GST_FLOW_FLUSHING;
        watch.changed.notify_all();
    }
}

void beforeStateChange(GObject* tracer, GstClockTime /*when*/, GstElement* element,
                       GstStateChange change) {
    PushHeldAcrossARestart& watch = asRestartTracer(tracer)->watch;
    std::unique_lock lock(watch.mutex);
    if (change != GST_STATE_CHANGE_READY_TO_PAUSED || watch.share == nullptr ||
        watch.outputName != GST_OBJECT_NAME(element)) {
        return;
    }
    watch.outputAboutToStart = true;
    // The sound that comes after the held piece has to come from the share.
    std::exchange(watch.share, nullptr)->hang("read");
    watch.letGo = true;
    watch.changed.notify_all();
    watch.waitFor(lock, [&] { return watch.refusedByTheOutput; });
}

void restart_tracer_init(RestartTracer* self) {
    new (&self->watch) PushHeldAcrossARestart();
}

void finalizeRestartTracer(GObject* object) {
    asRestartTracer(object)->watch.~PushHeldAcrossARestart();
    G_OBJECT_CLASS(restart_tracer_parent_class)->finalize(object);
}

void restart_tracer_class_init(RestartTracerClass* type) {
    G_OBJECT_CLASS(type)->finalize = finalizeRestartTracer;
}

// GStreamer keeps a tracer with its hooks for the rest of the process.
RestartTracer* traceRestarts() {
    gst_init(nullptr, nullptr);
    auto* tracer = asRestartTracer(g_object_new(restart_tracer_get_type(), nullptr));
    gst_object_ref_sink(tracer);
    gst_tracing_register_hook(GST_TRACER(tracer), "pad-push-pre", G_CALLBACK(beforePush));
    gst_tracing_register_hook(GST_TRACER(tracer), "pad-push-post", G_CALLBACK(afterPush));
    gst_tracing_register_hook(GST_TRACER(tracer), "element-change-state-pre",
                              G_CALLBACK(beforeStateChange));
    gst_object_unref(tracer);
    return tracer;
}

TEST(SlowShareWhilePlaying, SoundTheRestartThrewAwayIsNotTakenForAServerThatDoesNotAnswer) {
    if (const auto why = slowfs::unavailable()) {
        GTEST_SKIP() << *why;
    }
    audiotest::TempDir dir("svirac-share");
    fs::create_directory(dir / "source");
    audiotest::writeTone(dir / "source" / "song.wav", Format::wav, 440.0, 30.0);
    std::optional<slowfs::SlowFs> share;
    share.emplace(dir / "source", dir / "share");
    PushHeldAcrossARestart& watch = traceRestarts()->watch;
    watch.outputName = "restarting-output";
    mci::testing::setAudioOutput("fakesink name=restarting-output sync=true");

    ASSERT_EQ(send(openCommand(share->mountPoint() / "song.wav", alias)), mci::ok);
    ASSERT_EQ(send(std::string("play ") + alias), mci::ok);
    {
        std::unique_lock lock(watch.mutex);
        watch.holdingNextPush = true;
        ASSERT_TRUE(watch.waitFor(lock, [&] { return watch.pushHeld; }));
    }
    EXPECT_EQ(send(std::string("stop ") + alias), mci::ok);
    {
        const std::scoped_lock lock(watch.mutex);
        watch.share = &*share;
    }
    const MCIERROR played = send(std::string("play ") + alias);
    {
        std::unique_lock lock(watch.mutex);
        // Whatever happened, the streaming thread goes on.
        watch.share = nullptr;
        watch.letGo = true;
        watch.changed.notify_all();
        EXPECT_TRUE(watch.outputAboutToStart);
        EXPECT_TRUE(watch.refusedByTheOutput);
    }
    // The share, not the sound server: nothing came to the output after it started again.
    EXPECT_TRUE(played == mci::openTimedOut || played == mci::deviceNotAnswering) << played;

    EXPECT_EQ(send(std::string("close ") + alias), mci::ok);
    send("close all");
    share.reset();
    mci::testing::setAudioOutput("");
}

} // namespace
