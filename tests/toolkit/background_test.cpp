// The toolkit's background threads: however many wait for good (on a share
// that does not answer), no more than their bound are started, and work
// refused for want of a thread is not run.
#include "window/toolkit/disk/background.h"

#include <gtest/gtest.h>
#include <latch>
#include <memory>

namespace {

using toolkit::backgroundThreadsAtMost;
using toolkit::startInTheBackground;

// Shared with the threads, which may still touch it as they end.
struct Gates {
    std::latch allStarted{backgroundThreadsAtMost};
    std::latch mayEnd{1};
    std::latch allEnded{backgroundThreadsAtMost};
};

TEST(Background, PastItsBoundNoThreadIsStartedAndTheWorkIsNotRun) {
    const auto gates = std::make_shared<Gates>();
    for (int i = 0; i < backgroundThreadsAtMost; ++i) {
        ASSERT_TRUE(startInTheBackground([gates] {
            gates->allStarted.count_down();
            gates->mayEnd.wait();
            gates->allEnded.count_down();
        }));
    }
    gates->allStarted.wait();

    const auto ran = std::make_shared<bool>(false);
    EXPECT_FALSE(startInTheBackground([ran] { *ran = true; }));
    gates->mayEnd.count_down();
    gates->allEnded.wait();
    EXPECT_FALSE(*ran);
}

} // namespace
