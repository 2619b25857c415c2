// The check in front of the AIFF parser: a chunk before the sound that claims
// more bytes than its length can hold is refused however the stream is cut
// into buffers; real AIFF streams pass, and the parser, given a damaged one,
// never reads memory it has not got.
#include "mci/gst/handles.h"
#include "mci/src/aiff_guard.h"
#include "tests/support/case_name.h"
#include "tests/support/parser_check_cases.h"
#include "tests/support/sound_files.h"
#include "tests/support/temp_files.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace {

using mci::detail::AiffChunkCheck;
using parsercheck::Bytes;
using parsercheck::passesInPiecesOf;
using parsercheck::StreamCase;

// Shifting by 24, 16, 8 and 0 puts the highest byte first, the order AIFF sizes are stored in, and
// the cast keeps the low eight bits: 18 becomes 00 00 00 12 in hex.
void appendBigEndian(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The claimed size and the bytes that really follow are independent, which is how a lying chunk is
// made: a COMM claiming every byte with 18 data bytes is 4 + 4 + 18 = 26 bytes long. No pad byte
// is added here, so a caller wanting one counts it in dataBytes.
Bytes chunk(const std::string& name, std::uint32_t claimed, std::size_t dataBytes) {
    Bytes bytes(name.begin(), name.end());
    appendBigEndian(bytes, claimed);
    bytes.resize(bytes.size() + dataBytes, 0);
    return bytes;
}

// An honest chunk, padded to an even length as AIFF asks. The pad is not part of the claim: for 3
// bytes it claims 3 and carries 4.
Bytes chunk(const std::string& name, std::size_t dataBytes) {
    return chunk(name, static_cast<std::uint32_t>(dataBytes), dataBytes + (dataBytes & 1));
}

// The form's own size stays 0 whatever chunks follow, so the cases that pass also need the check
// not to measure the stream against it.
Bytes aiff(std::initializer_list<Bytes> chunks, const std::string& form = "AIFF") {
    Bytes bytes{'F', 'O', 'R', 'M'};
    appendBigEndian(bytes, 0);
    bytes.insert(bytes.end(), form.begin(), form.end());
    for (const Bytes& part : chunks) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// The largest 32-bit size. With the 8-byte chunk header added it no longer fits in 32 bits, and
// neither does everyByte - 7, whose sum is exactly 2^32. everyByte - 9 gives 0xFFFFFFFE, which
// still fits; the cases below stand on both sides of that edge.
constexpr std::uint32_t everyByte = 0xFFFFFFFF;

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, AreJudgedAlikeHoweverTheyAreCut) {
    const StreamCase& c = GetParam();
    for (const std::size_t piece : parsercheck::pieceSizes(c.stream)) {
        EXPECT_EQ(passesInPiecesOf<AiffChunkCheck>(c.stream, piece), c.safe)
            << "in pieces of " << piece;
    }
}

// In the sound case the COMT after SSND claims every byte too and must still pass: nothing is
// judged once the sound has begun. The RIFF case holds the same impossible sizes but does not
// begin with FORM, so it is none of the check's business.
INSTANTIATE_TEST_SUITE_P(
    Cases, Streams,
    testing::Values(
        StreamCase{"a common chunk and sound", aiff({chunk("COMM", 18), chunk("SSND", 40)}), true},
        StreamCase{"a common chunk claiming every byte",
                   aiff({chunk("COMM", everyByte, 18), chunk("SSND", 40)}), false},
        StreamCase{"a chunk claiming all but seven bytes",
                   aiff({chunk("NAME", everyByte - 7, 4), chunk("COMM", 18)}), false},
        StreamCase{"a chunk claiming all but nine bytes", aiff({chunk("NAME", everyByte - 9, 4)}),
                   true},
        // The odd size's pad byte comes before the next chunk.
        StreamCase{"an odd chunk then one claiming every byte",
                   aiff({chunk("NAME", 3), chunk("COMM", everyByte, 18)}), false},
        StreamCase{"AIFF-C claiming every byte", aiff({chunk("FVER", everyByte, 4)}, "AIFC"),
                   false},
        // A recording never finished claims every byte for its sound.
        StreamCase{
            "sound claiming every byte",
            aiff({chunk("COMM", 18), chunk("SSND", everyByte, 40), chunk("COMT", everyByte, 4)}),
            true},
        StreamCase{"not an AIFF", Bytes{'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W',  'A',
                                        'V', 'E', 'f', 'm', 't',  ' ',  0xff, 0xff, 0xff, 0xff},
                   true}),
    [](const auto& info) { return testnames::caseName(info.param.what); });

TEST(AiffChunkCheck, AStreamStartedAgainIsJudgedAfresh) {
    AiffChunkCheck check;
    EXPECT_FALSE(check.take(aiff({chunk("COMM", everyByte, 18)})));
    // This chunk is honest in itself; it is refused for what came before it.
    EXPECT_FALSE(check.take(chunk("SSND", 40))) << "once refused, the stream stays refused";
    check.restart();
    EXPECT_TRUE(check.take(aiff({chunk("COMM", 18), chunk("SSND", 40)})));
}

// How many criticals GLib was asked to log meanwhile.
class CriticalsCounted {
public:
    // GLib keeps this object's address as the handler's data, so the object must stay where it is
    // until the destructor puts the old handler back; hence no copying.
    CriticalsCounted() : previous_(g_log_set_default_handler(count, this)) {}
    ~CriticalsCounted() { g_log_set_default_handler(previous_, nullptr); }
    CriticalsCounted(const CriticalsCounted&) = delete;
    CriticalsCounted& operator=(const CriticalsCounted&) = delete;

    int criticals() const { return criticals_; }

private:
    // Messages of other levels are dropped, not passed on to the previous handler. The flags are a
    // bit mask that may carry more than the level, so the bit is tested instead of comparing the
    // whole value.
    static void count(const gchar* /*domain*/, GLogLevelFlags flags, const gchar* /*message*/,
                      gpointer self) {
        if ((flags & G_LOG_LEVEL_CRITICAL) != 0) {
            ++static_cast<CriticalsCounted*>(self)->criticals_;
        }
    }

    GLogFunc previous_;
    // Atomic because the pipeline's streaming threads may log while the test's own thread runs.
    std::atomic<int> criticals_{0};
};

// Played as content detection plays it, through a queue, so that the parser
// is given the stream rather than reading the file; in small pieces, as a
// slow share gives it.
std::string playedThroughTheGuardedParser(const std::filesystem::path& file) {
    gst_init(nullptr, nullptr);
    // Seven bytes is one less than a chunk header, so no header ever arrives whole in one buffer.
    const std::string description = "filesrc blocksize=7 location=\"" + file.string() +
                                    "\" ! queue ! aiffparse name=parser ! fakesink";
    GError* failure = nullptr;
    const gsthandles::PipelinePtr pipeline(gst_parse_launch(description.c_str(), &failure));
    // Owned before the pipeline is looked at, so that the error is freed on the early return as
    // well.
    const gsthandles::ErrorPtr parseError(failure);
    if (!pipeline) {
        return "no pipeline";
    }
    const gsthandles::ElementPtr parser(gst_bin_get_by_name(GST_BIN(pipeline.get()), "parser"));
    // Has to come before the pipeline starts, or the first buffers could reach the parser
    // unguarded.
    mci::detail::guardAiffParser(nullptr, nullptr, parser.get(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const gsthandles::BusPtr bus(gst_element_get_bus(pipeline.get()));
    // Waits at most ten seconds for whichever comes first, an error or the end; null means neither
    // came.
    const gsthandles::MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 10 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (!message) {
        return "no end";
    }
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        return "end";
    }
    GError* raw = nullptr;
    gst_message_parse_error(message.get(), &raw, nullptr);
    const gsthandles::ErrorPtr error(raw);
    // A file that cannot be read, for instance, reports another domain, so such a failure cannot
    // pass for a refusal of the content.
    return error->domain == GST_STREAM_ERROR ? "damaged" : "other error";
}

TEST(GuardedAiffParser, RefusesADamagedStreamWithoutReadingPastWhatItGot) {
    const audiotest::TempDir folder("svirac-aiff");
    const auto file = folder / "comm.aiff";
    audiotest::writeTone(file, audiotest::Format::aiff, 440.0, 0.5);
    std::string bytes = audiotest::readWholeFile(file);
    // Overwrites the four size bytes right after the chunk's name; the file keeps its length and
    // all its other bytes.
    bytes.replace(bytes.find("COMM") + 4, 4, 4, '\xFF');
    audiotest::writeTextFile(file, bytes);

    // Counting begins after the file is written, so that just the playback is measured.
    const CriticalsCounted counted;
    EXPECT_EQ(playedThroughTheGuardedParser(file), "damaged");
    // The verdict alone would not do: a parser that overreaches its buffer may also end in an
    // error, but GLib's criticals give it away.
    EXPECT_EQ(counted.criticals(), 0);
}

// The counterpart of the test above: the same tone undamaged, so a guard that refused everything
// would fail here.
TEST(GuardedAiffParser, PlaysARealAiffToItsEnd) {
    const audiotest::TempDir folder("svirac-aiff");
    const auto file = folder / "tone.aiff";
    audiotest::writeTone(file, audiotest::Format::aiff, 440.0, 0.5);
    const CriticalsCounted counted;
    EXPECT_EQ(playedThroughTheGuardedParser(file), "end");
    EXPECT_EQ(counted.criticals(), 0);
}

} // namespace
