// Every damaged file either opens and plays to its end or is refused with a
// reason that blames the file, within a bound, and never takes the service
// down or keeps its alias. It plays into a private sound server, as a person's
// player does: a file that ends before any format reached the output must
// not be taken for a missing output. Once the engine has finished with a
// file, nothing it made for it is left (GStreamer's leaks tracer counts its
// pipelines, sources and outputs); LeakSanitizer is not asked, since
// GStreamer's plugins lose memory of their own on such files (oggdemux and
// aiffparse do). The corpus is split into shards that CTest runs in parallel.
#include "mci/testing/in_process.h"
#include "tests/robustness/corpus.h"
#include "tests/robustness/watchdog.h"
#include "tests/support/engine_objects.h"
#include "tests/support/mci_commands.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <string>
#include <vector>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own name
extern "C" int __lsan_is_turned_off() {
    return 1;
}

namespace {

// Before GStreamer starts, which the first test's good files start.
[[maybe_unused]] const bool counting = [] {
    audiotest::countEngineObjects();
    return true;
}();

using mcitest::openCommand;
using mcitest::query;
using mcitest::send;
namespace fs = std::filesystem;

constexpr int shardCount = 8;
constexpr const char* alias = "damaged";
// The service gives up on an open after seconds; only a hang lasts this long.
constexpr std::chrono::seconds hangLimit{60};
constexpr std::chrono::seconds playLimit{30};

bool isVerdictOnContent(MCIERROR code) {
    return code == mci::damagedFile || code == mci::unrecognizedType ||
           code == mci::missingDecoder || code == mci::noSound;
}

// Running out the open's time is a bounded answer too, if a poor one: the
// counts of every answer are printed. Hanging is not: see the watchdog.
bool isAcceptableOpen(MCIERROR code) {
    return code == mci::ok || code == mci::openTimedOut || isVerdictOnContent(code);
}

// Once a file plays, a later frame may still turn out broken: every command
// then answers with that verdict instead of ok.
bool isAcceptableWhilePlaying(MCIERROR code) {
    return code == mci::ok || isVerdictOnContent(code);
}

class DamagedFiles : public testing::TestWithParam<int> {
protected:
    void TearDown() override { send("close all"); }

    MCIERROR guarded(const std::string& command, const std::string& what) {
        const robustness::Watchdog::Guard guard(watchdog_, "\"" + command + "\" on " + what);
        return send(command);
    }

    mcitest::Reply guardedQuery(const std::string& command, const std::string& what) {
        const robustness::Watchdog::Guard guard(watchdog_, "\"" + command + "\" on " + what);
        return query(command);
    }

    void playToTheEnd(const std::string& what) {
        const MCIERROR played = guarded(std::string("play ") + alias, what);
        EXPECT_PRED1(isAcceptableWhilePlaying, played);
        const std::string mode = std::string("status ") + alias + " mode";
        const bool finished = audiotest::waitUntil(
            [&] {
                const mcitest::Reply reply = guardedQuery(mode, what);
                return reply.error != mci::ok || reply.text == "stopped";
            },
            playLimit);
        EXPECT_TRUE(finished) << "still playing after " << playLimit.count() << " s";
        for (const char* item : {" position", " length"}) {
            const auto reply = guardedQuery(std::string("status ") + alias + item, what);
            EXPECT_PRED1(isAcceptableWhilePlaying, reply.error) << item;
        }
    }

    void checkPlays(const std::string& what) {
        playToTheEnd(what);
        // Played again after its end, it starts over.
        playToTheEnd(what);
        EXPECT_PRED1(isAcceptableWhilePlaying, guarded(std::string("stop ") + alias, what));
    }

    void checkRefusal(MCIERROR opened, const std::string& what) {
        EXPECT_EQ(guarded(std::string("play ") + alias, what), opened);
        EXPECT_EQ(guardedQuery(std::string("status ") + alias + " mode", what).error, opened);
        EXPECT_EQ(guarded(std::string("stop ") + alias, what), opened);
    }

    // Close frees the alias whatever happened: it is unknown, then opens again.
    void checkAliasIsFree(const std::string& what) {
        EXPECT_EQ(guarded(std::string("close ") + alias, what), mci::ok);
        EXPECT_EQ(guardedQuery(std::string("status ") + alias + " mode", what).error,
                  mci::unknownDevice);
        EXPECT_EQ(guarded(openCommand(good_.of("wav"), alias), "the good file after " + what),
                  mci::ok);
        EXPECT_EQ(guarded(std::string("close ") + alias, what), mci::ok);
    }

    MCIERROR check(const robustness::CorpusCase& testCase, const fs::path& file) {
        const std::string what = file.string() + " (seed " + std::to_string(seed_) + ", case " +
                                 std::to_string(testCase.index) + ": " +
                                 testCase.recipe.describe() + ", " +
                                 std::to_string(fs::file_size(file)) + " bytes)";
        SCOPED_TRACE(what);
        const MCIERROR opened = guarded(openCommand(file, alias), what);
        EXPECT_PRED1(isAcceptableOpen, opened);
        // An empty file is documented as damaged; a sound under another
        // format's name, or behind a tag as large as a cover picture, is not
        // damaged at all; a header without sound holds none.
        if (const auto required = robustness::requiredVerdict(testCase.recipe)) {
            EXPECT_EQ(opened, *required);
        }
        if (opened == mci::ok) {
            checkPlays(what);
        } else {
            checkRefusal(opened, what);
        }
        checkAliasIsFree(what);
        mci::testing::waitUntilAllWorkHasEnded();
        EXPECT_EQ(audiotest::liveEngineObjects(), std::vector<std::string>{})
            << "left after " << what;
        return opened;
    }

    // A failing file is kept beside the test, since the temporary corpus goes.
    static void keepForInspection(const fs::path& file) {
        const fs::path kept = fs::path(FAILED_CORPUS_DIR) / file.filename();
        fs::create_directories(kept.parent_path());
        fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
        std::cerr << "kept " << kept << '\n';
    }

    std::uint64_t seed_ = robustness::corpusSeed();
    audiotest::PulseServer server_;
    audiotest::TempDir dir_{"svirac-corpus"};
    robustness::GoodFiles good_{dir_.path()};
    robustness::Watchdog watchdog_{hangLimit};
};

TEST_P(DamagedFiles, OpenAnswersOrPlaysAndCloseAlwaysFreesTheAlias) {
    const int shard = GetParam();
    std::map<MCIERROR, int> verdicts;
    std::vector<std::string> timedOut;
    for (const robustness::CorpusCase& testCase : robustness::corpusFor(seed_)) {
        if (static_cast<int>(testCase.index % shardCount) != shard) {
            continue;
        }
        const fs::path file = robustness::writeCase(testCase, good_, dir_.path());
        const bool failedBefore = HasFailure();
        const MCIERROR verdict = check(testCase, file);
        ++verdicts[verdict];
        if (verdict == mci::openTimedOut) {
            timedOut.push_back(testCase.fileName + " (" + testCase.recipe.describe() + ")");
        }
        if (HasFailure() && !failedBefore) {
            keepForInspection(file);
        }
        fs::remove(file);
    }
    std::cout << "seed " << seed_ << ", shard " << shard << " of " << shardCount << ":";
    for (const auto& [code, count] : verdicts) {
        std::cout << " code " << code << " x" << count;
        RecordProperty("code" + std::to_string(code), count);
    }
    std::cout << '\n';
    for (const std::string& name : timedOut) {
        std::cout << "timed out: " << name << '\n';
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedFiles, testing::Range(0, shardCount),
                         [](const auto& info) { return "Shard" + std::to_string(info.param); });

} // namespace
