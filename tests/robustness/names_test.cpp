// Files and folders with names that a command parser, a URI decoder or a
// text conversion could get wrong, played end to end through playback and the
// real service into a private sound server. Beside each lies a decoy, a
// different tone under the name a naive implementation would open instead;
// the frequency heard tells which file played.
#include "filenames/filenames.h"
#include "playback/playback.h"
#include "tests/support/analysis.h"
#include "tests/support/folder_content.h"
#include "tests/support/recorder.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_servers.h"
#include "tests/support/temp_files.h"
#include "tests/support/waiting.h"
#include "window/browsing.h"

#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using audiotest::Format;
namespace fs = std::filesystem;

// The target sounds at 500 Hz and the decoys at 700, 900 and 1100 Hz, as far as the longest decoy
// list goes. With 200 Hz between neighbours and a tolerance of 5 Hz, one tone cannot pass for
// another.
constexpr double targetHz = 500.0;
constexpr double firstDecoyHz = 700.0;
constexpr double decoyStepHz = 200.0;
constexpr double toleranceHz = 5.0;
// Has to stay longer than the 0.8 seconds that heardWhenPlaying waits for, or the wait would run
// out on a file that plays correctly.
constexpr double toneSeconds = 1.5;
constexpr int rate = audiotest::PulseServer::sampleRate;

// The tests also compare these texts to tell one refusal from another, so a code without a text
// gets a fixed phrase instead of an empty string.
std::string errorText(MCIERROR code) {
    std::array<char, 128> text{};
    return mciGetErrorStringA(code, text.data(), text.size()) ? std::string(text.data())
                                                              : "(no text for this code)";
}

struct NameCase {
    std::string label;
    std::string target;              // below the test folder, '/' between folders
    std::vector<std::string> decoys; // what a naive parser or decoder would open instead
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its
// messages, not the raw bytes of the names.
void PrintTo(const NameCase& testCase, std::ostream* out) {
    *out << testCase.label;
}

// GoogleTest builds a new fixture for each test, so folder, server and refusal text are not shared
// between cases. TearDown runs before the members are destroyed and also after a failed ASSERT, so
// the device is closed while its sound server and files still exist.
class Names : public testing::Test {
protected:
    void TearDown() override { playback::closedevice(); }

    // Creates the parent folders too, since a target or decoy may contain '/'. The content is MP3
    // whatever the name ends in, so "tune alias" holds a real tone as well.
    void writeToneAt(const fs::path& file, double hertz) {
        fs::create_directories(file.parent_path());
        audiotest::writeTone(file, Format::mp3, hertz, toneSeconds);
    }

    // Plays a file as the main window would and returns the frequency heard,
    // or nothing when the service refused it.
    std::optional<double> heardWhenPlaying(const QString& folder, const QString& name) {
        // The recorder has to be running before playfile, or the beginning of the tone could be
        // lost.
        audiotest::Recorder recorder(server_);
        const MCIERROR result = playback::playfile(folder, window::splitAtFirstDot(name));
        if (result != mci::ok) {
            // Set only on a refusal and not cleared by a later success, so it has a meaning only
            // right after an empty result.
            refusal_ = errorText(result);
            return std::nullopt;
        }
        const bool heard = audiotest::waitUntil([&] {
            const std::vector<std::int16_t> samples = recorder.samples();
            return samples.size() > audiotest::soundStart(samples) + rate * 8 / 10;
        });
        const std::vector<std::int16_t> samples = recorder.stop();
        playback::stopfile();
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After silence
        // the test is marked failed, but a frequency is still returned.
        EXPECT_TRUE(heard) << "nothing was heard";
        return audiotest::dominantFrequency(samples, rate);
    }

    audiotest::TempDir dir_{"svirac-names"};
    audiotest::PulseServer server_;
    std::string refusal_;
};

QString exactly(const std::string& bytes) {
    return filenames::decodeFileName(QByteArray::fromStdString(bytes));
}

class StrangeName : public Names, public testing::WithParamInterface<NameCase> {};

// Writes the target and its decoys, checks that the folder listing shows the target's name, and
// then plays it by folder and name. Only the frequency decides, so opening a decoy without an
// error still fails.
TEST_P(StrangeName, PlaysExactlyThatFile) {
    const NameCase& testCase = GetParam();
    const fs::path target = dir_ / testCase.target;
    writeToneAt(target, targetHz);
    double decoyHz = firstDecoyHz;
    // Each decoy gets its own tone, so the measured value in a failure tells which one played: for
    // the Newline case "line" is 700 Hz, "break.mp3" 900 Hz and "line break.mp3" 1100 Hz.
    for (const std::string& decoy : testCase.decoys) {
        writeToneAt(dir_ / decoy, decoyHz);
        decoyHz += decoyStepHz;
    }
    // Exactly as the bytes on disk: QString::fromStdString would drop a
    // leading byte-order mark.
    const QString folder = exactly(target.parent_path().string());
    const QString name = exactly(target.filename().string());
    // Checked before playing, so a name changed by the listing is not mistaken for a fault in
    // playback.
    ASSERT_TRUE(fixtures::readFolder(folder).value().files.contains(name))
        << "the file list does not show the name as it is";

    const std::optional<double> heard = heardWhenPlaying(folder, name);
    ASSERT_TRUE(heard) << "refused: " << refusal_;
    EXPECT_NEAR(*heard, targetHz, toleranceHz) << "another file played";
}

std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// The longest name a Linux file system takes is 255 bytes.
const std::string longName = std::string(251, 'x') + ".mp3";
// The limit counts bytes, not letters: "ж" takes two in UTF-8, so 1 + 125 * 2 + 4 gives 255 bytes
// in only 130 characters.
const std::string longCyrillicName = "x" + repeated("ж", 125) + ".mp3";
const std::string longFolder = std::string(255, 'f');

const std::vector<NameCase> nameCases{
    {"Blank", "a b.mp3", {"a", "a%20b.mp3"}},
    {"PercentEscape", "a%20b.mp3", {"a b.mp3"}},
    {"PercentLetters", "%41%42.mp3", {"AB.mp3"}},
    {"LeadingBlanks", "  lead.mp3", {"lead.mp3"}},
    {"TrailingBlanks", "trail.mp3  ", {"trail.mp3"}},
    {"AliasBetweenNames", "x.mp3 alias y.mp3", {"x.mp3", "y.mp3"}},
    {"EndsLikeTheCommand", "x alias mp3muzika", {"x"}},
    {"EndsWithAlias", "tune alias", {"tune"}},
    {"AliasAlone", "alias", {"alias.mp3"}},
    {"DoubleQuotes", "\"quoted\".mp3", {"quoted.mp3"}},
    {"DoubleQuotesAround", "\"q.mp3\"", {"q.mp3"}},
    {"SingleQuotes", "it's 'here'.mp3", {"its here.mp3"}},
    {"Newline", "line\nbreak.mp3", {"line", "break.mp3", "line break.mp3"}},
    {"Tab", "tab\tbed.mp3", {"tab", "tab bed.mp3"}},
    {"UriSchemeFolder", "file:/x.mp3", {"x.mp3"}},
    {"UriWithHost", "http:/example.com/x.mp3", {"x.mp3", "example.com/x.mp3"}},
    {"LeadingDash", "-v.mp3", {"v.mp3"}},
    {"LeadingDoubleDash", "--help.mp3", {"help.mp3"}},
    {"Cyrillic", "Песма.mp3", {"?????.mp3", "Pesma.mp3"}},
    {"Cjk", "音楽.mp3", {"??.mp3"}},
    {"Arabic", "موسيقى.mp3", {"??????.mp3"}},
    {"LongestName", longName, {std::string(123, 'x') + ".mp3"}},
    {"LongestCyrillicName", longCyrillicName, {"x.mp3"}},
    {"OnlyDotsAfterTheFirst", "a.....", {"a", "a.mp3"}},
    {"FolderWithBlanks", "my music/song.mp3", {"my/song.mp3", "my%20music/song.mp3"}},
    {"FolderWithPercent", "my%20music/song.mp3", {"my music/song.mp3"}},
    {"FolderWithAlias", "x alias y/song.mp3", {"x/song.mp3", "y/song.mp3"}},
    {"FolderNamedAlias", "alias/alias.mp3", {"alias.mp3"}},
    {"FolderBlankAliasBlank", " alias /song.mp3", {"song.mp3"}},
    {"FolderPaddedWithBlanks", "  pad  /song.mp3", {"pad/song.mp3"}},
    {"FolderWithQuotes", "\"q\" 'r'/song.mp3", {"q r/song.mp3"}},
    {"FolderWithNewlineAndTab", "new\nline\ttab/song.mp3", {"new/song.mp3", "tab/song.mp3"}},
    {"FolderWithDash", "-rf/song.mp3", {"rf/song.mp3"}},
    {"FolderInOtherScripts",
     "Музика 音楽 موسيقى/song.mp3",
     {"?????? ?? ??????"
      "/song.mp3"}},
    {"LongestFolderName", longFolder + "/" + longName, {longName}},
    {"FolderOnlyDotsAfterTheFirst", "a...../song.mp3", {"a/song.mp3", "a.mp3"}},
    // An invisible byte-order mark, which Qt's UTF-8 decoding drops at the
    // start of a text.
    {"ByteOrderMarkFirst", "\xEF\xBB\xBFsong.mp3", {"song.mp3"}},
    {"ByteOrderMarkInside", "so\xEF\xBB\xBFng.mp3", {"song.mp3"}},
    {"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBFsong.mp3", {"\xEF\xBB\xBFsong.mp3", "song.mp3"}},
    {"FolderWithByteOrderMarkFirst",
     "\xEF\xBB\xBF"
     "album/song.mp3",
     {"album/song.mp3"}},
};

INSTANTIATE_TEST_SUITE_P(Names, StrangeName, testing::ValuesIn(nameCases),
                         [](const auto& info) { return info.param.label; });

// ---- Bytes that are not UTF-8 ---------------------------------------------

// What a lossy conversion through UTF-16 makes of a name: each byte that is
// not UTF-8 becomes U+FFFD.
std::string lossyRoundTrip(const std::string& bytes) {
    // The result is valid UTF-8 and can be longer than the input, since U+FFFD takes three bytes:
    // "bad\xff\xfename" grows from 9 bytes to 13.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toUtf8()
        .toStdString();
}

// The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so strict decoding cannot accept this
// name.
const std::string notUtf8 = "bad\xff\xfe"
                            "name";

class NotUtf8 : public Names {
protected:
    // The listed name other than the decoy's; when the listing cannot tell
    // them apart, the user gets the decoy's name, whichever entry is chosen.
    static QString entryOtherThan(const QStringList& listed, const QString& decoy) {
        // If the listing shows both entries alike, the decoy's name is returned; playing it then
        // gives 700 Hz where 500 Hz is expected, and the test fails.
        for (const QString& entry : listed) {
            if (entry != decoy) {
                return entry;
            }
        }
        return decoy;
    }

    // Either the chosen file plays, or the service says why it does not.
    void expectTargetOrARefusal(const QString& folder, const QString& name) {
        const std::optional<double> heard = heardWhenPlaying(folder, name);
        if (!heard) {
            // A refusal is accepted, but not with the text of internalError, which would not tell
            // the user what is wrong with the name.
            EXPECT_NE(refusal_, errorText(mci::internalError));
            return;
        }
        EXPECT_NEAR(*heard, targetHz, toleranceHz) << "another file played";
    }

    void expectDecoyPlays(const QString& folder, const QString& name) {
        const std::optional<double> heard = heardWhenPlaying(folder, name);
        // ASSERT leaves this helper before the empty optional is read; the calling test itself
        // goes on.
        ASSERT_TRUE(heard) << "a name of valid UTF-8 was refused: " << refusal_;
        EXPECT_NEAR(*heard, firstDecoyHz, toleranceHz);
    }
};

TEST_F(NotUtf8, FileNamePlaysThatFileOrIsRefusedButNeverTheDecoy) {
    const std::string name = notUtf8 + ".mp3";
    const std::string decoy = lossyRoundTrip(name);
    // Guards the setup: were the names equal, the second tone would overwrite the first and the
    // test would prove nothing.
    ASSERT_NE(name, decoy);
    writeToneAt(dir_ / "raw" / name, targetHz);
    writeToneAt(dir_ / "raw" / decoy, firstDecoyHz);
    const QString folder = QString::fromStdString((dir_ / "raw").string());

    const QStringList listed = fixtures::readFolder(folder).value().files;
    ASSERT_EQ(listed.size(), 2) << "both files are listed";
    const QString decoyName = QString::fromStdString(decoy);
    ASSERT_TRUE(listed.contains(decoyName));
    // Both entries are played from the same folder. The odd one may be refused, but the decoy has
    // a valid name and must play.
    expectTargetOrARefusal(folder, entryOtherThan(listed, decoyName));
    expectDecoyPlays(folder, decoyName);
}

// Here both names contain a bad byte and differ only in the byte-order mark, so a decoder that
// drops the mark would merge them. Either file may therefore be refused, but neither may play the
// other's tone.
TEST_F(NotUtf8, ByteOrderMarkBesideABadBytePlaysThatFileOrIsRefusedButNeverTheDecoy) {
    // The literal ends after \xBF because the b that follows is a hex digit and would be taken
    // into the escape.
    const std::string name = "a\xFF\xEF\xBB\xBF"
                             "b.mp3";
    const std::string decoy = "a\xFF"
                              "b.mp3";
    writeToneAt(dir_ / "marked" / name, targetHz);
    writeToneAt(dir_ / "marked" / decoy, firstDecoyHz);
    const QString folder = QString::fromStdString((dir_ / "marked").string());

    const QStringList listed = fixtures::readFolder(folder).value().files;
    ASSERT_EQ(listed.size(), 2) << "both files are listed";
    ASSERT_NE(listed.at(0), listed.at(1)) << "the list tells them apart";
    for (const QString& entry : listed) {
        // The bytes EF BB BF decode to U+FEFF. Only the target has them, so this character tells
        // which tone to expect: 500 Hz with it, 700 Hz without.
        const bool isTarget = entry.contains(QChar(0xFEFF));
        const std::optional<double> heard = heardWhenPlaying(folder, entry);
        if (heard) {
            EXPECT_NEAR(*heard, isTarget ? targetHz : firstDecoyHz, toleranceHz)
                << "another file played";
        } else {
            EXPECT_NE(refusal_, errorText(mci::internalError));
        }
    }
}

// The file is called song.mp3 in both folders, so only the folder part of the path can lead to the
// right tone.
TEST_F(NotUtf8, FolderNamePlaysItsFileOrIsRefusedButNeverTheDecoy) {
    const std::string decoy = lossyRoundTrip(notUtf8);
    writeToneAt(dir_ / notUtf8 / "song.mp3", targetHz);
    writeToneAt(dir_ / decoy / "song.mp3", firstDecoyHz);
    const QString base = QString::fromStdString(dir_.path().string());

    const QStringList listed = fixtures::readFolder(base).value().folders;
    ASSERT_EQ(listed.size(), 2) << "both folders are listed";
    const QString decoyName = QString::fromStdString(decoy);
    const QString song = QStringLiteral("song.mp3");
    // The path is built from the entry as listed, not from the bytes on disk, so the listing's
    // decoding is tested together with playback.
    expectTargetOrARefusal(base + u'/' + entryOtherThan(listed, decoyName), song);
    expectDecoyPlays(base + u'/' + decoyName, song);
}

} // namespace
