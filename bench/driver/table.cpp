/*
 * Turns benchmark samples and finished rows into text: it takes medians, formats numbers with a
 * fixed count of decimals, and prints the rows to standard output as a Markdown table.
 */
#include "bench/driver/table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace bench {

double median(std::vector<double> values) {
    if (values.empty()) {
        throw std::runtime_error("no values to take the median of");
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count has two middle values, so {1, 2, 4, 10} gives (2 + 4) / 2 = 3.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string fixed(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

std::string milliseconds(double seconds) {
    return fixed(seconds * 1000, 1) + " ms";
}

void printTable(const std::vector<Row>& rows) {
    std::printf("| figure | svirac | held against | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        // The optional is tested before its value, so a row with no verdict prints info instead of
        // failing.
        const char* met = !row.met ? "info" : (*row.met ? "yes" : "NO");
        std::printf("| %s | %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(),
                    row.against.c_str(), row.ratio.c_str(), row.target.c_str(), met);
    }
    std::fflush(stdout);
}

} // namespace bench
