/*
 * Measures whether pressing Play many times in one process makes it slower or larger. Each run
 * starts a separate program that does the pressing and prints its timings and memory as key=value
 * lines, which are parsed into a RepeatRun. The figure then compares the last block of presses
 * with the first within each run, and takes medians over the runs for its two rows.
 */
#include "bench/driver/figures.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr double kibPerMiB = 1024.0;

// Lines without '=' are skipped, so other output may be mixed in. A repeated key keeps its last
// value, and a value that does not start with a number makes stod throw.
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

// A missing key throws instead of reading as 0, which could pass for a real measurement.
double valueOf(const std::map<std::string, double>& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) {
        throw std::runtime_error("the repeated Play run did not report " + key);
    }
    return found->second;
}

// The timings describe whole blocks of presses, while afterFirst and afterLast are taken after
// single presses. repeatOnce fills the fields by position, so their order here must match its
// return list.
struct RepeatRun {
    double first = 0; // median milliseconds a press, first block
    double last = 0;  // and last block
    double firstTotal = 0;
    double lastTotal = 0;
    double afterFirst = 0; // MiB resident after the first press
    double afterBlock = 0; // after the first block
    double afterLast = 0;  // after the last press
};

RepeatRun repeatOnce(Session& session) {
    const Settings& settings = session.settings();
    const auto result =
        session.run({session.programs().repeatedPlay, std::to_string(settings.presses),
                     std::to_string(settings.pressBlock)},
                    session.musicFolder(), Screen::offscreen);
    if (result.exitCode != 0) {
        throw std::runtime_error("the repeated Play run failed");
    }
    const auto values = keyValues(result.output);
    return {valueOf(values, "first_median_ms"),
            valueOf(values, "last_median_ms"),
            valueOf(values, "first_total_ms"),
            valueOf(values, "last_total_ms"),
            valueOf(values, "rss_after_first_kib") / kibPerMiB,
            valueOf(values, "rss_after_first_block_kib") / kibPerMiB,
            valueOf(values, "rss_after_last_kib") / kibPerMiB};
}

// The pointer to member picks which field to take the median of, so that one function serves the
// timings and the memory alike.
double medianOf(const std::vector<RepeatRun>& runs, double RepeatRun::*field) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const RepeatRun& run : runs) {
        values.push_back(run.*field);
    }
    return median(values);
}

} // namespace

// The first and last blocks of one run cannot alternate, so the machine's
// drift during a run shows as a difference; several runs and their median
// ratio keep one unlucky run from deciding.
std::vector<Row> repeatFigure(Session& session) {
    const Settings& settings = session.settings();
    std::vector<RepeatRun> runs;
    std::vector<double> ratios;
    std::vector<double> growths;
    for (int i = 0; i < settings.repeatRuns; ++i) {
        runs.push_back(repeatOnce(session));
        const RepeatRun& run = runs.back();
        // The ratio is taken inside each run, before any median. Runs of 10 to 11 ms, 20 to 20 ms
        // and 10 to 12 ms give 1.1, 1.0 and 1.2, so 1.1; dividing the median times, 12 by 10,
        // would give 1.2.
        ratios.push_back(run.last / run.first);
        // Counted from after the first press, so that what the first Play loads is not taken for
        // growth.
        growths.push_back(run.afterLast - run.afterFirst);
        progress("repeated play: run " + std::to_string(i + 1) + ", first block " +
                 fixed(run.first, 2) + " ms a press (" + fixed(run.firstTotal, 0) +
                 " ms in all), last block " + fixed(run.last, 2) + " ms (" +
                 fixed(run.lastTotal, 0) + " ms)");
    }
    const std::string block = std::to_string(settings.pressBlock);
    const std::string all = std::to_string(settings.presses);
    const double ratio = median(ratios);
    const double growth = median(growths);
    // The verdicts use the unrounded values: a ratio of 1.104 is shown with two decimals but still
    // misses the 1.1 target.
    return {
        {"Repeated Play: last " + block + " of " + all + " presses",
         fixed(medianOf(runs, &RepeatRun::last), 2) + " ms a press (" +
             fixed(medianOf(runs, &RepeatRun::lastTotal), 0) + " ms in all)",
         "first " + block + ": " + fixed(medianOf(runs, &RepeatRun::first), 2) + " ms a press (" +
             fixed(medianOf(runs, &RepeatRun::firstTotal), 0) + " ms)",
         fixed(ratio, 2), "<= 1.1", ratio <= 1.1},
        {"Repeated Play: resident memory growth",
         fixed(medianOf(runs, &RepeatRun::afterLast), 1) + " MiB after press " + all,
         fixed(medianOf(runs, &RepeatRun::afterFirst), 1) + " MiB after press 1; " +
             fixed(medianOf(runs, &RepeatRun::afterBlock), 1) + " MiB after press " + block,
         "+" + fixed(growth, 2) + " MiB", "<= +2 MiB", growth <= 2},
    };
}

} // namespace bench
