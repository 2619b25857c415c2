// What the fuzz targets share: stopping at a broken rule in a way libFuzzer
// records as a crash, with the input that caused it saved.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void require(bool holds, const char* rule) {
    if (!holds) {
        std::fprintf(stderr, "broken rule: %s\n", rule);
        std::abort();
    }
}

} // namespace fuzz
