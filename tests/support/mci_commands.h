// Small wrappers that let service tests read like the commands they send.
#pragma once

#include "mci/mci.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace mcitest {

// The reply text is dropped; the error code is the whole answer.
inline MCIERROR send(const std::string& command) {
    return mciSendStringA(command.c_str(), nullptr, 0, nullptr);
}

struct Reply {
    MCIERROR error = mci::ok;
    std::string text;
};

// The buffer starts zeroed, so a command that writes no reply gives an empty text. A reply has
// room for 127 characters and the closing null.
inline Reply query(const std::string& command) {
    std::array<char, 128> buffer{};
    const MCIERROR error = mciSendStringA(command.c_str(), buffer.data(), buffer.size(), nullptr);
    return {error, buffer.data()};
}

// A failed query fails the test but still returns the text.
inline std::string mode(const std::string& alias) {
    const Reply reply = query("status " + alias + " mode");
    EXPECT_EQ(reply.error, mci::ok);
    return reply.text;
}

// An empty reply gives -1, because std::stol throws on text without a number.
inline long milliseconds(const std::string& alias, const std::string& item) {
    const Reply reply = query("status " + alias + " " + item);
    EXPECT_EQ(reply.error, mci::ok);
    return reply.text.empty() ? -1 : std::stol(reply.text);
}

inline long position(const std::string& alias) {
    return milliseconds(alias, "position");
}
inline long length(const std::string& alias) {
    return milliseconds(alias, "length");
}

inline std::string openCommand(const std::filesystem::path& file, const std::string& alias) {
    return "open " + file.string() + " alias " + alias;
}

inline std::string errorText(MCIERROR code) {
    std::array<char, 128> text{};
    mciGetErrorStringA(code, text.data(), text.size());
    return text.data();
}

// What the service says about a file, asked directly: the oracle for the
// player's message box.
inline std::string reasonFor(const std::filesystem::path& file) {
    // The code from the open is kept before closing, since it is the one to explain; the result of
    // the close is ignored because a failed open leaves no alias to close.
    const MCIERROR code = send(openCommand(file, "oracle"));
    send("close oracle");
    return errorText(code);
}

} // namespace mcitest
