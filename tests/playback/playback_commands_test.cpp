/*
 * Checks the command strings the playback functions send to the media service and what they make
 * of its answers. Each test resets the recording service, usually with a script of result codes or
 * replies, calls a playback function, and compares the recorded commands, the returned code or the
 * report with what it expects. The script lives in state shared by the whole program, so a test
 * that skipped the reset would see the calls and answers of the one before.
 */
#include "playback/playback.h"
#include "tests/playback/recording_service.h"
#include "tests/support/case_name.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using playback::Selection;

// One folder and selection with the exact open command they must produce. The what text also
// becomes part of the test's name, so it has to differ from case to case.
struct OpenCase {
    const char* what;
    QString folder;
    Selection selection;
    std::string expectedOpen;
};

// Lets GoogleTest print the case by its label when a test fails, in place of a dump of the
// object's bytes.
std::ostream& operator<<(std::ostream& os, const OpenCase& c) {
    return os << c.what;
}

class PlayfileSends : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PlayfileSends, CloseOpenPlayInThatOrder) {
    recording::reset();
    const OpenCase& c = GetParam();

    playback::playfile(c.folder, c.selection);

    // The whole list is compared, so an extra, missing or reordered command fails as well as a
    // wrong string. Close comes first to free the alias that open is about to take.
    const std::vector<std::string> expected{"close mp3muzika", c.expectedOpen, "play mp3muzika"};
    EXPECT_EQ(recording::commands(), expected);
}

// The folder and name are joined with one slash and nothing is quoted or escaped. One trailing
// separator is dropped before joining: "/music/" gives "/music/song.mp3", while "/music//" keeps
// one of its two and gives "/music//song.mp3". With nothing chosen the path ends at the slash.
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
    // All three commands fail here, and close has a code of its own, so returning 259 would show
    // that the wrong result was passed on.
    recording::reset({{{"close", 259}, {"open", 261}, {"play", 261}}, {}});
    EXPECT_EQ(playback::playfile("/music", {"song", ".mp3"}), 261U);

    // Open fails with 264 while play, having no scripted code, answers 0. The result must be 0,
    // which tells play's code apart from open's; in the run above both were 261.
    recording::reset({{{"close", 259}, {"open", 264}}, {}});
    EXPECT_EQ(playback::playfile("/music", {"song", ".mp3"}), 0U);
    // A failed open does not cut the sequence short: close, open and play are still sent.
    EXPECT_EQ(recording::commands().size(), 3U);
}

TEST(Playfile, AsksForNoReplyAndNoNotification) {
    recording::reset();
    playback::playfile("/music", {"song", ".mp3"});
    playback::stopfile();
    // Covers four calls: close, open and play from playfile, then stop from stopfile.
    for (const recording::Call& call : recording::calls()) {
        // The recorder writes "<null>" for a null pointer, so an empty string here means that a
        // real, empty buffer was passed along with a length of 0.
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
    // A code is scripted for close so that the call meets a failure; the command must still go out
    // exactly once.
    recording::reset({{{"close", 259}}, {}});
    playback::closedevice();
    EXPECT_EQ(recording::commands(), std::vector<std::string>{"close mp3muzika"});
}

TEST(Resumefile, SendsOnlyPlayAndReturnsItsResult) {
    recording::reset({{{"play", 263}}, {}});
    EXPECT_EQ(playback::resumefile(), 263U);
    // Matching the full list rules out a close or open before play, which would start the sound
    // afresh instead of going on from where it was.
    EXPECT_EQ(recording::commands(), std::vector<std::string>{"play mp3muzika"});
}

// One scripted set of answers with the status commands that must be asked, in order, and the
// report that must come of them. The withTags flag is handed to soundreport and decides which of
// the two command lists below applies.
struct ReportCase {
    const char* what;
    bool withTags;
    recording::Script script;
    std::vector<std::string> asked;
    playback::SoundReport expected;
};

std::ostream& operator<<(std::ostream& os, const ReportCase& c) {
    return os << c.what;
}

// Asked when no tags are wanted: two commands rather than the six of the full list.
const std::vector<std::string> whereItIs{"status mp3muzika mode", "status mp3muzika position"};
const std::vector<std::string> everything{"status mp3muzika mode",   "status mp3muzika position",
                                          "status mp3muzika length", "status mp3muzika title",
                                          "status mp3muzika artist", "status mp3muzika album"};

using Mode = playback::SoundReport::Mode;
using std::chrono::milliseconds;

// What a status command answers, scripted by whole command.
recording::Script answering(std::map<std::string, std::string> replies,
                            std::map<std::string, MCIERROR> codes = {}) {
    // Replies are keyed by whole command because each query starts with the same verb, status, and
    // a reply by verb could not tell mode from position. Commands left out of the maps get no
    // reply and code 0.
    recording::Script script;
    script.replyForCommand = std::move(replies);
    script.codeForCommand = std::move(codes);
    return script;
}

class Soundreport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Soundreport, AsksTheStatusOfTheAliasAndTrustsOnlyWhatSucceeded) {
    const ReportCase& c = GetParam();
    recording::reset(c.script);
    const playback::SoundReport report = playback::soundreport(c.withTags);
    // The list of commands is the same whether or not they succeed: in the "nothing open" case the
    // first query fails and the other five are still asked.
    EXPECT_EQ(recording::commands(), c.asked);
    for (const recording::Call& call : recording::calls()) {
        EXPECT_GE(call.returnLength, 1024U) << call.command << ": too small for a tag";
    }
    // The report is compared field by field, so a failure names the field that differs.
    EXPECT_EQ(report.mode, c.expected.mode);
    EXPECT_EQ(report.position, c.expected.position);
    EXPECT_EQ(report.length, c.expected.length);
    EXPECT_EQ(report.title, c.expected.title);
    EXPECT_EQ(report.artist, c.expected.artist);
    EXPECT_EQ(report.album, c.expected.album);
}

// The cases cover the three modes, tags with non-Latin and empty text, and answers that must not
// be used. A position of "12x" counts as 0 rather than 12, while the mode that came with it is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Answers, Soundreport,
    ::testing::Values(ReportCase{"playing",
                                 false,
                                 answering({{"status mp3muzika mode", "playing"},
                                            {"status mp3muzika position", "1234"}}),
                                 whereItIs,
                                 {Mode::playing, milliseconds(1234), {}, {}, {}, {}}},
                      ReportCase{"paused by the sound server",
                                 false,
                                 answering({{"status mp3muzika mode", "paused"},
                                            {"status mp3muzika position", "50"}}),
                                 whereItIs,
                                 {Mode::paused, milliseconds(50), {}, {}, {}, {}}},
                      ReportCase{"stopped, with its tags",
                                 true,
                                 answering({{"status mp3muzika mode", "stopped"},
                                            {"status mp3muzika position", "0"},
                                            {"status mp3muzika length", "215000"},
                                            {"status mp3muzika title", "Ђурђевдан"},
                                            {"status mp3muzika artist", "Svirac"},
                                            {"status mp3muzika album", ""}}),
                                 everything,
                                 {Mode::stopped,
                                  milliseconds(0),
                                  milliseconds(215000),
                                  QString::fromUtf8("Ђурђевдан"),
                                  QStringLiteral("Svirac"),
                                  {}}},
                      ReportCase{"nothing open",
                                 true,
                                 [] {
                                     recording::Script script;
                                     // Every status command fails with 259, yet the reply
                                     // "playing" is still written into the buffer. The report must
                                     // stay at its defaults, which shows that the code is checked
                                     // before the text is used.
                                     script.codeForVerb = {{"status", 259}};
                                     script.replyForVerb = {{"status", "playing"}};
                                     return script;
                                 }(),
                                 everything,
                                 {}},
                      ReportCase{"a position that is not a number",
                                 false,
                                 answering({{"status mp3muzika mode", "playing"},
                                            {"status mp3muzika position", "12x"}}),
                                 whereItIs,
                                 {Mode::playing, milliseconds(0), {}, {}, {}, {}}}),
    [](const auto& info) { return testnames::caseName(info.param.what); });

} // namespace
