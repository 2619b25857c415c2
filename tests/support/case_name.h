// Names for the cases of a parameterised test made from the text of a case,
// so that a test's name stays the same on every build and reads like it:
// "only one trailing separator goes" is OnlyOneTrailingSeparatorGoes.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testnames {

// The letters and digits of text, each run of them starting with a capital.
inline std::string caseName(std::string_view text) {
    std::string name;
    bool wordStart = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte) != 0) {
            name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name;
}

} // namespace testnames
