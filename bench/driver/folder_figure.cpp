/*
 * Times the player's file list and window start in folders of growing size against two plain
 * programs, one that only reads and sorts the names and one that only opens a window. Each folder
 * is filled, listed once unmeasured, timed in alternating runs and removed before the next is
 * made. The medians of each size are kept until all are done, and the rows are then built from
 * them. Growth is judged between neighbouring sizes, so the settings must list the sizes in
 * ascending order.
 */
#include "bench/driver/figures.h"
#include "bench/driver/folders.h"
#include "tests/support/processes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

// Both programs print "<milliseconds> <names listed>".
double secondsOf(const audiotest::ProgramResult& result, int expected) {
    std::istringstream output(result.output);
    double ms = 0;
    long listed = 0;
    // A listing with the wrong number of names throws as well, so a program that stops early
    // cannot pass as a fast one. "250 10000" with 10000 expected gives 0.25 s.
    if (result.exitCode != 0 || !(output >> ms >> listed) || listed != expected) {
        throw std::runtime_error("a folder listing failed: " + result.output);
    }
    return ms / 1000;
}

struct SizeTimes {
    int count = 0;
    double list = 0;       // the player's file list
    double floor = 0;      // readdir and sort
    double window = 0;     // the player's window starting in the folder
    double floorStart = 0; // the one-button window starting there
};

SizeTimes timeSize(Session& session, const std::filesystem::path& folder,
                   const std::filesystem::path& empty, int count, int runs) {
    std::vector<double> list;
    std::vector<double> floor;
    std::vector<double> window;
    std::vector<double> floorStart;
    const Programs& programs = session.programs();
    for (int run = 0; run < runs; ++run) {
        // Even runs take the player first, odd runs the floor programs. The loop below visits both
        // values, so each side gets one listing and one window start per run.
        const bool playerFirst = run % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            if (isPlayer) {
                list.push_back(secondsOf(
                    session.run({programs.fileList, folder.string()}, empty, Screen::offscreen),
                    count));
                StartedWindow started = session.startWindow(programs.svirac, folder);
                window.push_back(started.seconds);
                started.process->terminate();
            } else {
                floor.push_back(secondsOf(
                    session.run({programs.folderFloor, folder.string()}, empty, Screen::none),
                    count));
                StartedWindow started = session.startWindow(programs.floorWindow, folder);
                floorStart.push_back(started.seconds);
                started.process->terminate();
            }
        }
    }
    // The values fill SizeTimes by position, so they must follow the order of its fields.
    return {count, median(list), median(floor), median(window), median(floorStart)};
}

double nLogN(double n) {
    // The logarithm's base does not matter because only ratios of this are used. The smaller count
    // must be above 1, since log(1) is 0 and would be a divisor.
    return n * std::log(n);
}

Row growthRow(const SizeTimes& from, const SizeTimes& to) {
    // From 10,000 to 100,000 files this allows about x12.5: ten times the names, and logarithms of
    // 11.51 against 9.21. A list that goes from 0.1 s to 1.0 s grew x10, which shows as 0.80 and
    // passes.
    const double allowed = nLogN(to.count) / nLogN(from.count);
    const double growth = to.list / from.list;
    return {"Big folder growth, " + sizeName(from.count) + " to " + sizeName(to.count),
            "x" + fixed(growth, 1),
            "n log n x" + fixed(allowed, 1) + "; floor x" + fixed(to.floor / from.floor, 1),
            fixed(growth / allowed, 2),
            "<= 1.00 (n log n)",
            growth <= allowed};
}

} // namespace

std::vector<Row> folderFigure(Session& session) {
    const ScratchFolder scratch;
    const auto empty = scratch.path() / "empty";
    std::filesystem::create_directory(empty);
    const auto& sizes = session.settings().folderSizes;
    std::vector<SizeTimes> times;
    for (const int count : sizes) {
        const auto folder = scratch.path() / sizeName(count);
        fillFolder(folder, count);
        // The largest folder has its own run count only when there are more than two sizes;
        // otherwise all sizes use the common one.
        const int runs = count == sizes.back() && sizes.size() > 2
                             ? session.settings().bigFolderRuns
                             : session.settings().folderRuns;
        // One unmeasured listing brings the folder's entries into the caches.
        session.run({session.programs().folderFloor, folder.string()}, empty, Screen::none);
        times.push_back(timeSize(session, folder, empty, count, runs));
        std::filesystem::remove_all(folder);
        progress("big folder " + sizeName(count) + ": list " + milliseconds(times.back().list) +
                 ", floor " + milliseconds(times.back().floor) + ", window " +
                 milliseconds(times.back().window));
    }
    std::vector<Row> rows;
    for (const SizeTimes& size : times) {
        const double ratio = size.list / size.floor;
        rows.push_back({"Big folder " + sizeName(size.count) + ": file list shows it",
                        milliseconds(size.list),
                        "readdir + natural sort " + milliseconds(size.floor), fixed(ratio, 2),
                        "<= 3", ratio <= 3});
    }
    // Starts at the second size because each row looks back at the one before; a single size gives
    // no growth row.
    for (std::size_t i = 1; i < times.size(); ++i) {
        rows.push_back(growthRow(times[i - 1], times[i]));
    }
    for (const SizeTimes& size : times) {
        // The player opens a window and lists the folder, so its floor is the sum of both. With
        // 0.2 s and 0.1 s, a start of 0.6 s gives 2.00.
        const double floor = size.floorStart + size.floor;
        const double ratio = size.window / floor;
        rows.push_back({"Big folder " + sizeName(size.count) + ": window start in it",
                        milliseconds(size.window),
                        "one-button window " + milliseconds(size.floorStart) + " + floor " +
                            milliseconds(size.floor),
                        fixed(ratio, 2), "<= 3", ratio <= 3});
    }
    return rows;
}

} // namespace bench
