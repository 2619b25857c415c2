// Case folding for command words and file extensions, which are ASCII; bytes
// beyond ASCII (paths in any encoding) are left as they are.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace mci::detail {

inline char asciiLowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return asciiLowered(x) == asciiLowered(y); });
}

inline std::string asciiLowerCase(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), asciiLowered);
    return result;
}

} // namespace mci::detail
