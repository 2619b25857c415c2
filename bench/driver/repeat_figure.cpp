#include "figures.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr double kibPerMiB = 1024.0;

std::map<std::string, double> keyValues(const std::string& text) {
    std::map<std::string, double> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = std::stod(line.substr(equals + 1));
        }
    }
    return values;
}

double valueOf(const std::map<std::string, double>& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) {
        throw std::runtime_error("the repeated Play run did not report " + key);
    }
    return found->second;
}

} // namespace

std::vector<Row> repeatFigure(Session& session) {
    const Settings& settings = session.settings();
    const auto result = session.run({session.programs().repeatedPlay,
                                     std::to_string(settings.presses),
                                     std::to_string(settings.pressBlock)},
                                    session.musicFolder(), Screen::offscreen);
    if (result.exitCode != 0) {
        throw std::runtime_error("the repeated Play run failed");
    }
    const auto values = keyValues(result.output);
    const double first = valueOf(values, "first_median_ms");
    const double last = valueOf(values, "last_median_ms");
    const double firstTotal = valueOf(values, "first_total_ms");
    const double lastTotal = valueOf(values, "last_total_ms");
    const double afterFirst = valueOf(values, "rss_after_first_kib") / kibPerMiB;
    const double afterBlock = valueOf(values, "rss_after_first_block_kib") / kibPerMiB;
    const double afterLast = valueOf(values, "rss_after_last_kib") / kibPerMiB;
    progress("repeated play: first block " + fixed(first, 2) + " ms a press (" +
             fixed(firstTotal, 0) + " ms in all), last block " + fixed(last, 2) + " ms (" +
             fixed(lastTotal, 0) + " ms)");

    const std::string block = std::to_string(settings.pressBlock);
    const std::string all = std::to_string(settings.presses);
    const double ratio = last / first;
    const double growth = afterLast - afterFirst;
    return {
        {"Repeated Play: last " + block + " of " + all + " presses",
         fixed(last, 2) + " ms a press (" + fixed(lastTotal, 0) + " ms in all)",
         "first " + block + ": " + fixed(first, 2) + " ms a press (" + fixed(firstTotal, 0) +
             " ms)",
         fixed(ratio, 2), "<= 1.1", ratio <= 1.1},
        {"Repeated Play: resident memory growth",
         fixed(afterLast, 1) + " MiB after press " + all,
         fixed(afterFirst, 1) + " MiB after press 1; " + fixed(afterBlock, 1) + " MiB after press " +
             block,
         "+" + fixed(growth, 2) + " MiB", "<= +2 MiB", growth <= 2},
    };
}

} // namespace bench
