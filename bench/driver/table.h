// The benchmark's one table: a row per figure, with what the player
// measured, what it is held against, their ratio and the target.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string figure;
    std::string measured; // the player's median, absolute: for information
    std::string against;  // the other side's median, absolute
    std::string ratio;    // or the difference the target is written in
    std::string target;
    std::optional<bool> met; // none: the row is for information only
};

void printTable(const std::vector<Row>& rows);

double median(std::vector<double> values);
// A number with a fixed count of decimals.
std::string fixed(double value, int decimals);
std::string milliseconds(double seconds);

} // namespace bench
