// The command language: what each spelling means, and which malformed
// commands are refused with which code.
#include "mci/src/command.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using mci::detail::Command;
using mci::detail::parseCommand;
using mci::detail::StatusItem;
using mci::detail::Verb;

// Two tables of command texts drive one parameterized test. Each row's text goes to parseCommand;
// the error code is compared first, and the parts of the command follow where the row expects
// mci::ok. The helpers below build the expected Command, leaving empty strings and
// StatusItem::none in the parts a verb does not use. Rows of the malformed table carry a default
// Command that is not compared. Row names become test names, so they must be unique within their
// table.
struct ParseCase {
    std::string name;
    std::string text;
    MCIERROR error;
    Command expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const ParseCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// The alias is given in lower case and the element letter for letter: "OpEn /m/A.MP3 AlIaS SoNg"
// expects "/m/A.MP3" and "song".
Command openOf(std::string element, std::string alias) {
    return {Verb::open, std::move(alias), std::move(element), StatusItem::none};
}

// For verbs that take an alias and nothing else. "close all" is expected as a plain close with the
// alias "all", so giving that word its meaning is left to whoever runs the command.
Command aliasCommand(Verb verb, std::string alias) {
    return {verb, std::move(alias), {}, StatusItem::none};
}

Command statusOf(std::string alias, StatusItem item) {
    return {Verb::status, std::move(alias), {}, item};
}

// The last separate word "alias" ends the element: "open /m/a alias b alias c" gives "/m/a alias
// b" and "c". One blank before that word is the separator and further ones belong to the path, so
// three blanks leave two. Quotes go only as a pair around the whole element.
const ParseCase wellFormed[] = {
    {"OpenPlain", "open /m/a.mp3 alias song", mci::ok, openOf("/m/a.mp3", "song")},
    {"OpenAnyCase", "OpEn /m/A.MP3 AlIaS SoNg", mci::ok, openOf("/m/A.MP3", "song")},
    {"OpenBlankRuns", "  open \t  /m/a.mp3 alias \t song  \t", mci::ok, openOf("/m/a.mp3", "song")},
    {"OpenTabsSeparate", "open\t/m/a.mp3\talias\tsong", mci::ok, openOf("/m/a.mp3", "song")},
    {"OpenKeepsTrailingBlanksOfPath", "open /m/a.mp3   alias song", mci::ok,
     openOf("/m/a.mp3  ", "song")},
    {"OpenUnquotedBlanks", "open /m/my song.mp3 alias s", mci::ok, openOf("/m/my song.mp3", "s")},
    {"OpenQuoted", "open \"/m/my song.mp3\" alias s", mci::ok, openOf("/m/my song.mp3", "s")},
    {"OpenQuotedKeepsInnerBlanks", "open \" /m/a.mp3 \" alias s", mci::ok,
     openOf(" /m/a.mp3 ", "s")},
    {"OpenLoneQuoteKept", "open \"/m/a.mp3 alias s", mci::ok, openOf("\"/m/a.mp3", "s")},
    {"OpenInnerQuotesKept", "open /m/say \"hi\".mp3 alias s", mci::ok,
     openOf("/m/say \"hi\".mp3", "s")},
    {"OpenAliasWordInsidePath", "open /m/cat alias dog.mp3 alias s", mci::ok,
     openOf("/m/cat alias dog.mp3", "s")},
    {"OpenLastAliasWins", "open /m/a alias b alias c", mci::ok, openOf("/m/a alias b", "c")},
    {"OpenFileNamedAlias", "open alias alias s", mci::ok, openOf("alias", "s")},
    {"OpenNewlineInPath", "open /m/a\nb.mp3 alias s", mci::ok, openOf("/m/a\nb.mp3", "s")},
    {"OpenTabInPath", "open /m/a\tb.mp3 alias s", mci::ok, openOf("/m/a\tb.mp3", "s")},
    {"OpenUriLookingPath", "open http://host/a%20b.mp3 alias s", mci::ok,
     openOf("http://host/a%20b.mp3", "s")},
    {"OpenPipelineLookingPath", "open a ! b name=c.mp3 alias s", mci::ok,
     openOf("a ! b name=c.mp3", "s")},
    {"OpenLeadingDash", "open -rf.mp3 alias s", mci::ok, openOf("-rf.mp3", "s")},
    {"OpenNonUtf8", "open /m/\xff\xfe.mp3 alias s", mci::ok, openOf("/m/\xff\xfe.mp3", "s")},
    {"Play", "play song", mci::ok, aliasCommand(Verb::play, "song")},
    {"PlayAnyCase", "PLAY Song", mci::ok, aliasCommand(Verb::play, "song")},
    {"Stop", "  stop   song  ", mci::ok, aliasCommand(Verb::stop, "song")},
    {"Close", "close song", mci::ok, aliasCommand(Verb::close, "song")},
    {"CloseAll", "close all", mci::ok, aliasCommand(Verb::close, "all")},
    {"StatusMode", "status song mode", mci::ok, statusOf("song", StatusItem::mode)},
    {"StatusPosition", "Status SONG Position", mci::ok, statusOf("song", StatusItem::position)},
    {"StatusLength", "status\tsong\t\tLENGTH", mci::ok, statusOf("song", StatusItem::length)},
    {"StatusTitle", "status song Title", mci::ok, statusOf("song", StatusItem::title)},
    {"StatusArtist", "STATUS song artist", mci::ok, statusOf("song", StatusItem::artist)},
    {"StatusAlbum", "status  song  album ", mci::ok, statusOf("song", StatusItem::album)},
};

// A command that ends too early is a missing argument; an unknown word or one too many is
// unrecognized. "open alias s" has an empty element and is refused, while "open alias alias s"
// above opens a file named "alias".
const ParseCase malformed[] = {
    {"Empty", "", mci::unrecognizedCommand, {}},
    {"OnlyBlanks", "  \t ", mci::unrecognizedCommand, {}},
    {"UnknownVerb", "pause song", mci::unrecognizedCommand, {}},
    {"VerbGluedToAlias", "playsong", mci::unrecognizedCommand, {}},
    {"OpenAlone", "open", mci::missingArgument, {}},
    {"OpenWithoutAlias", "open /m/a.mp3", mci::missingArgument, {}},
    {"OpenAliasWithoutName", "open /m/a.mp3 alias", mci::missingArgument, {}},
    {"OpenAliasWithoutNameTrailingBlank", "open /m/a.mp3 alias  ", mci::missingArgument, {}},
    {"OpenEmptyElement", "open alias s", mci::missingArgument, {}},
    {"OpenEmptyElementBlanks", "open    alias s", mci::missingArgument, {}},
    {"OpenEmptyQuotes", "open \"\" alias s", mci::missingArgument, {}},
    {"OpenAliasGlued", "open /m/a.mp3 aliass", mci::missingArgument, {}},
    {"OpenExtraWord", "open /m/a.mp3 alias s wait", mci::unrecognizedCommand, {}},
    {"PlayAlone", "play", mci::missingArgument, {}},
    {"PlayExtraWord", "play song from", mci::unrecognizedCommand, {}},
    {"StopExtraWord", "stop song now", mci::unrecognizedCommand, {}},
    {"CloseAlone", "close  ", mci::missingArgument, {}},
    {"StatusAlone", "status", mci::missingArgument, {}},
    {"StatusWithoutItem", "status song", mci::missingArgument, {}},
    {"StatusUnknownItem", "status song volume", mci::unrecognizedCommand, {}},
    {"StatusExtraWord", "status song mode now", mci::unrecognizedCommand, {}},
};

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesExpectedCommandOrCode) {
    const ParseCase& testCase = GetParam();
    const auto result = parseCommand(testCase.text);
    // A wrong code ends the test here, since comparing the parts of a command would then tell
    // nothing.
    ASSERT_EQ(result.error, testCase.error);
    if (testCase.error == mci::ok) {
        EXPECT_EQ(result.command.verb, testCase.expected.verb);
        EXPECT_EQ(result.command.alias, testCase.expected.alias);
        EXPECT_EQ(result.command.element, testCase.expected.element);
        EXPECT_EQ(result.command.item, testCase.expected.item);
    }
}

// GoogleTest takes only letters, digits and underscores in such names, so the command text itself,
// with its blanks and slashes, could not serve.
std::string caseName(const testing::TestParamInfo<ParseCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(WellFormed, ParseTable, testing::ValuesIn(wellFormed), caseName);
INSTANTIATE_TEST_SUITE_P(Malformed, ParseTable, testing::ValuesIn(malformed), caseName);

} // namespace
