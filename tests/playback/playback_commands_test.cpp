#include "playback/playback.h"
#include "tests/playback/recording_service.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace {

using playback::Selection;

struct OpenCase {
    const char* what;
    QString folder;
    Selection selection;
    std::string expectedOpen;
};

std::ostream& operator<<(std::ostream& os, const OpenCase& c) {
    return os << c.what;
}

class PlayfileSends : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PlayfileSends, CloseOpenPlayInThatOrder) {
    recording::reset();
    const OpenCase& c = GetParam();

    playback::playfile(c.folder, c.selection);

    const std::vector<std::string> expected{"close mp3muzika", c.expectedOpen, "play mp3muzika"};
    EXPECT_EQ(recording::commands(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlayfileSends,
    ::testing::Values(
        OpenCase{"folder", "/music", {"song", ".mp3"}, "open /music/song.mp3 alias mp3muzika"},
        OpenCase{"root", "/", {"song", ".mp3"}, "open /song.mp3 alias mp3muzika"},
        OpenCase{"trailing separator",
                 "/music/",
                 {"song", ".mp3"},
                 "open /music/song.mp3 alias mp3muzika"},
        OpenCase{"only one trailing separator goes",
                 "/music//",
                 {"song", ".mp3"},
                 "open /music//song.mp3 alias mp3muzika"},
        OpenCase{"nothing chosen", "/music", {"", ""}, "open /music/ alias mp3muzika"},
        OpenCase{"blanks, unquoted",
                 "/my music",
                 {"my song", ".mp3"},
                 "open /my music/my song.mp3 alias mp3muzika"},
        OpenCase{"alias inside the name",
                 "/a alias b",
                 {"x alias y", ".mp3"},
                 "open /a alias b/x alias y.mp3 alias mp3muzika"},
        OpenCase{"several dots",
                 "/music",
                 {"my", ".song.mp3"},
                 "open /music/my.song.mp3 alias mp3muzika"},
        OpenCase{"no dot", "/music", {"README", ""}, "open /music/README alias mp3muzika"},
        OpenCase{"quotes and newline",
                 "/q",
                 {"it's \"a\"\nb", ".wav"},
                 "open /q/it's \"a\"\nb.wav alias mp3muzika"},
        OpenCase{"non-Latin, as UTF-8",
                 QString::fromUtf8("/музика"),
                 {QString::fromUtf8("песма"), ".ogg"},
                 "open /музика/песма.ogg alias mp3muzika"}),
    [](const auto& info) { return testnames::caseName(info.param.what); });

TEST(Playfile, ReturnsThePlayResultAndIgnoresCloseAndOpen) {
    recording::reset({{{"close", 259}, {"open", 261}, {"play", 261}}, {}});
    EXPECT_EQ(playback::playfile("/music", {"song", ".mp3"}), 261U);

    recording::reset({{{"close", 259}, {"open", 264}}, {}});
    EXPECT_EQ(playback::playfile("/music", {"song", ".mp3"}), 0U);
    EXPECT_EQ(recording::commands().size(), 3U);
}

TEST(Playfile, AsksForNoReplyAndNoNotification) {
    recording::reset();
    playback::playfile("/music", {"song", ".mp3"});
    playback::stopfile();
    for (const recording::Call& call : recording::calls()) {
        EXPECT_EQ(call.returnString, "") << call.command;
        EXPECT_EQ(call.returnLength, 0U) << call.command;
        EXPECT_EQ(call.callbackWindow, nullptr) << call.command;
    }
}

TEST(Stopfile, SendsStopAndReturnsItsResult) {
    recording::reset({{{"stop", 259}}, {}});
    EXPECT_EQ(playback::stopfile(), 259U);
    EXPECT_EQ(recording::commands(), std::vector<std::string>{"stop mp3muzika"});
}

TEST(Closedevice, SendsCloseAndSwallowsItsFailure) {
    recording::reset({{{"close", 259}}, {}});
    playback::closedevice();
    EXPECT_EQ(recording::commands(), std::vector<std::string>{"close mp3muzika"});
}

struct ModeCase {
    const char* what;
    recording::Script script;
    bool playing;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) {
    return os << c.what;
}

class Soundplaying : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Soundplaying, AsksTheModeOfTheAliasAndTrustsOnlyPlaying) {
    const ModeCase& c = GetParam();
    recording::reset(c.script);
    EXPECT_EQ(playback::soundplaying(), c.playing);
    ASSERT_EQ(recording::commands(), std::vector<std::string>{"status mp3muzika mode"});
    EXPECT_GE(recording::calls().front().returnLength, sizeof "playing");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Soundplaying,
    ::testing::Values(ModeCase{"playing", {{}, {}, {{"status", "playing"}}}, true},
                      ModeCase{"stopped", {{}, {}, {{"status", "stopped"}}}, false},
                      ModeCase{"nothing open", {{{"status", 259}}, {}, {}}, false},
                      ModeCase{"a failed open's code with a stale reply",
                               {{{"status", 261}}, {}, {{"status", "playing"}}},
                               false}),
    [](const auto& info) { return testnames::caseName(info.param.what); });

} // namespace
