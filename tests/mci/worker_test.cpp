// Work waited for until a deadline: the caller goes on at the deadline, the
// late work goes on alone, and what it holds is let go on its own thread,
// never on the caller's; work that no worker took by then is never begun.
#include "mci/src/worker.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using mci::detail::answerWithin;
using mci::detail::Handover;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where, and whether, a piece of work's captures were let go.
class Release {
public:
    void happened() {
        const std::scoped_lock lock(mutex_);
        on_ = std::this_thread::get_id();
        changed_.notify_all();
    }

    std::thread::id awaited() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return on_.has_value(); });
        return *on_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::thread::id> on_;
};

// A capture that tells its release when it goes.
class Held {
public:
    explicit Held(Release& release) : release_(release) {}
    ~Held() { release_.happened(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Release& release_;
};

// Nothing of the case's is used by its work any more.
void waitUntilTheWorkHasEnded() {
    auto& jobs = mci::detail::jobsInFlight();
    std::unique_lock lock(jobs.mutex);
    jobs.ended.wait(lock, [&jobs] { return jobs.count == 0; });
}

TEST(Worker, AnAnswerGivenInTimeComesBack) {
    const auto answer =
        answerWithin<int>(Clock::now() + 10s, [](Handover<int>& handover) { handover.give(261); });
    EXPECT_EQ(answer, 261);
}

TEST(Worker, LateWorkGoesOnAloneAndLetsGoOfWhatItHoldsOnItsThread) {
    Release release;
    std::latch mayAnswer{1};
    bool answerTaken = true;
    auto held = std::make_shared<Held>(release);
    const auto answer =
        answerWithin<int>(Clock::now() + 50ms, [held = std::move(held), &mayAnswer,
                                                &answerTaken](Handover<int>& handover) {
            mayAnswer.wait();
            answerTaken = handover.give(1);
        });
    EXPECT_FALSE(answer.has_value());
    mayAnswer.count_down();
    EXPECT_NE(release.awaited(), std::this_thread::get_id());
    waitUntilTheWorkHasEnded();
    EXPECT_FALSE(answerTaken) << "the late answer reached a caller that had gone";
}

TEST(Worker, WorkNoWorkerTookInTimeIsNeverBegunAndStillLetsGo) {
    std::latch allTaken{mci::detail::workersAtMost};
    std::latch mayEnd{1};
    for (unsigned i = 0; i < mci::detail::workersAtMost; ++i) {
        mci::detail::runOnWorker([&allTaken, &mayEnd] {
            allTaken.count_down();
            mayEnd.wait();
        });
    }
    allTaken.wait();

    Release release;
    bool begun = false;
    auto held = std::make_shared<Held>(release);
    const auto answer = answerWithin<int>(
        Clock::now() + 50ms, [held = std::move(held), &begun](Handover<int>& handover) {
            begun = true;
            handover.give(1);
        });
    EXPECT_FALSE(answer.has_value());
    mayEnd.count_down();
    EXPECT_NE(release.awaited(), std::this_thread::get_id());
    waitUntilTheWorkHasEnded();
    EXPECT_FALSE(begun);
}

} // namespace
