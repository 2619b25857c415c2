// Result-code texts: every known code has one that fits the customary
// 128-byte buffer, short buffers are never overrun, unknown codes write
// nothing.
#include "mci/mci.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// The table drives both loops over known codes: each entry must have a text of its own and survive
// being cut short. A code missing from here is not checked, and one listed twice fails the
// uniqueness check.
constexpr std::array<MCIERROR, 19> knownCodes{
    mci::ok,
    mci::unrecognizedCommand,
    mci::missingArgument,
    mci::unknownDevice,
    mci::aliasInUse,
    mci::fileNotFound,
    mci::notAFile,
    mci::accessDenied,
    mci::unrecognizedType,
    mci::missingDecoder,
    mci::damagedFile,
    mci::noAudioOutput,
    mci::openTimedOut,
    mci::returnBufferTooSmall,
    mci::internalError,
    mci::engineUnavailable,
    mci::symlinkLoop,
    mci::deviceNotAnswering,
    mci::noSound,
};

// Fills buffers before a call, so that any byte the call wrote shows up as a change.
constexpr char guard = '#';

// The failed check does not stop the caller: the buffer starts zeroed, so a code without a text
// comes back as an empty string unless the call wrote something.
std::string textOf(MCIERROR code) {
    std::array<char, 128> buffer{};
    EXPECT_TRUE(mciGetErrorStringA(code, buffer.data(), buffer.size())) << code;
    return buffer.data();
}

TEST(ErrorText, EveryKnownCodeHasItsOwnTextThatFits128Bytes) {
    std::set<std::string> seen;
    for (const MCIERROR code : knownCodes) {
        // Only 128 of the 200 bytes are offered, so the last 72 must still hold the guard
        // afterwards.
        std::array<char, 200> buffer{};
        buffer.fill(guard);
        ASSERT_TRUE(mciGetErrorStringA(code, buffer.data(), 128)) << code;
        const auto* terminator = std::find(buffer.begin(), buffer.begin() + 128, '\0');
        ASSERT_NE(terminator, buffer.begin() + 128) << "no terminator within 128 bytes: " << code;
        EXPECT_GT(terminator - buffer.begin(), 0) << code;
        EXPECT_TRUE(
            std::all_of(buffer.begin() + 128, buffer.end(), [](char c) { return c == guard; }));
        EXPECT_EQ(textOf(code), buffer.data()) << "text changes between calls: " << code;
        // Inserting fails when an earlier code gave the same text.
        EXPECT_TRUE(seen.insert(buffer.data()).second) << "text shared: " << buffer.data();
    }
}

TEST(ErrorText, ShortBufferGetsCutTextAndIsNeverOverrun) {
    for (const MCIERROR code : knownCodes) {
        const std::string full = textOf(code);
        // Length 0 must still succeed while leaving all 32 bytes alone; length 1 has room for the
        // terminator only.
        for (const unsigned length : {0U, 1U, 2U, 10U}) {
            std::array<char, 32> buffer{};
            buffer.fill(guard);
            ASSERT_TRUE(mciGetErrorStringA(code, buffer.data(), length));
            for (std::size_t at = length; at < buffer.size(); ++at) {
                ASSERT_EQ(buffer[at], guard) << "code " << code << " length " << length;
            }
            if (length > 0) {
                // With length 10 the terminator sits at index 9 after the first nine characters of
                // the full text. The buffer was filled with guards, so a text under nine
                // characters would pass only if the rest were zeroed too.
                EXPECT_EQ(buffer[length - 1], '\0');
                EXPECT_EQ(std::string(buffer.data()), full.substr(0, length - 1));
            }
        }
    }
}

TEST(ErrorText, UnknownCodeWritesNothing) {
    for (const MCIERROR code : {1U, 256U, 275U, 0xFFFFFFFFU}) {
        std::array<char, 128> buffer{};
        buffer.fill(guard);
        EXPECT_FALSE(mciGetErrorStringA(code, buffer.data(), buffer.size())) << code;
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == guard; }))
            << code;
    }
}

} // namespace
