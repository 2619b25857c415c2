// The lists that read in the background: the window's first frame in a huge
// folder beside a one-button window's, the longest the event loop goes
// without answering while such a folder fills (the X server's _NET_WM_PING,
// asked from outside the process), how soon a file copied in shows, and the
// same with a share that answers slowly mounted.
#include "bench/driver/figures.h"
#include "bench/driver/folders.h"
#include "bench/driver/process_stats.h"
#include "tests/support/slow_fs.h"
#include "tests/support/temp_files.h"
#include "tests/support/window_ping.h"

#include <fcntl.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr double stallTarget = 0.050;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The longest time the window went unanswered while it did what `act` makes
// it do, asked every 5 ms for as long as `watch`.
double longestStall(Session& session, WindowId window, const std::function<void()>& act,
                    std::chrono::milliseconds watch) {
    e2e::WindowPinger pinger(session.display(), std::to_string(window), 5ms);
    act();
    std::this_thread::sleep_for(watch);
    return std::chrono::duration<double>(pinger.stop().longestWait).count();
}

// Tab to the folder list (Play, Stop, drive list, folder list), then Down to
// the first subfolder and Enter to open it.
void openFirstSubfolder(Session& session, WindowId window) {
    session.x().focus(window);
    for (const char* key : {"Tab", "Tab", "Tab", "Down", "Return"}) {
        session.x().key(key);
    }
}

struct BigFolderTimes {
    std::vector<double> playerFrame;
    std::vector<double> floorFrame;
    std::vector<double> stallAtStart;
    std::vector<double> stallOpening;
};

void timeBigFolder(Session& session, const std::filesystem::path& parent,
                   const std::filesystem::path& folder, BigFolderTimes& times) {
    const Programs& programs = session.programs();
    const auto watch = session.settings().smoke ? 1000ms : 5000ms;
    for (int run = 0; run < session.settings().bigFolderRuns; ++run) {
        const bool playerFirst = run % 2 == 0;
        for (const bool isPlayer : {playerFirst, !playerFirst}) {
            StartedWindow started =
                session.startWindow(isPlayer ? programs.svirac : programs.floorWindow, folder);
            (isPlayer ? times.playerFrame : times.floorFrame).push_back(started.firstFrameSeconds);
            if (isPlayer) {
                times.stallAtStart.push_back(longestStall(
                    session, started.window, [] {}, watch));
            }
            started.process->terminate();
        }
        StartedWindow above = session.startWindow(programs.svirac, parent);
        std::this_thread::sleep_for(500ms);
        times.stallOpening.push_back(longestStall(
            session, above.window, [&] { openFirstSubfolder(session, above.window); }, watch));
        above.process->terminate();
    }
}

// The most memory readdir and a natural sort of the folder need (the
// floor's peak RSS).
double floorMiB(Session& session, const std::filesystem::path& folder) {
    const auto result =
        session.run({session.programs().folderFloor, folder.string()}, folder, Screen::none);
    std::istringstream output(result.output);
    double ms = 0;
    long listed = 0;
    double peakKiB = 0;
    if (result.exitCode != 0 || !(output >> ms >> listed >> peakKiB)) {
        throw std::runtime_error("the folder floor failed: " + result.output);
    }
    return peakKiB / 1024;
}

struct BigFolderMemory {
    std::vector<double> small;  // the player started in a small folder
    std::vector<double> listed; // started in the big folder, once it is listed
    std::vector<double> left;   // then once it has gone on to the folder above
    std::vector<double> floor;
};

// Tab to the folder list, then Up to the folder above the one shown and Enter
// to open it.
void openTheFolderAbove(Session& session, WindowId window) {
    session.x().focus(window);
    for (const char* key : {"Tab", "Tab", "Tab", "Up", "Return"}) {
        session.x().key(key);
    }
}

void weighBigFolder(Session& session, const std::filesystem::path& folder,
                    BigFolderMemory& memory) {
    for (int run = 0; run < session.settings().bigFolderRuns; ++run) {
        memory.floor.push_back(floorMiB(session, folder));
        {
            StartedWindow small =
                session.startWindow(session.programs().svirac, session.musicFolder());
            waitUntilMemorySettles(small.process->pid(), 2s);
            memory.small.push_back(memoryOf(small.process->pid()).residentMiB);
            small.process->terminate();
        }
        StartedWindow big = session.startWindow(session.programs().svirac, folder);
        const pid_t pid = big.process->pid();
        waitUntilMemorySettles(pid, 3s);
        memory.listed.push_back(memoryOf(pid).residentMiB);
        openTheFolderAbove(session, big.window);
        waitUntilMemorySettles(pid, 1s);
        memory.left.push_back(memoryOf(pid).residentMiB);
        big.process->terminate();
    }
}

// From a file made in the folder shown until the window is drawn again.
double secondsUntilANewFileShows(Session& session, const std::filesystem::path& folder, int run) {
    StartedWindow started = session.startWindow(session.programs().svirac, folder);
    std::this_thread::sleep_for(1s); // the start's own drawing is over
    session.x().watchForDrawing(started.window);
    const auto file = folder / ("a new " + std::to_string(run) + ".mp3");
    const Clock::time_point made = Clock::now();
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    const auto drawn = session.x().waitForDrawing(started.window, made + 5s);
    started.process->terminate();
    std::filesystem::remove(file);
    return drawn ? secondsBetween(made, *drawn) : 5.0;
}

Row stallRow(const std::string& figure, const std::vector<double>& stalls) {
    const double longest = *std::max_element(stalls.begin(), stalls.end());
    return {figure,
            milliseconds(longest),
            "the longest of " + std::to_string(stalls.size()) + " runs; median " +
                milliseconds(median(stalls)),
            "",
            "<= 50 ms",
            longest <= stallTarget};
}

} // namespace

std::vector<Row> listsFigure(Session& session) {
    const ScratchFolder scratch;
    const int count = session.settings().folderSizes.back();
    const std::string size = sizeName(count);
    const auto parent = scratch.path() / "big";
    std::filesystem::create_directory(parent);
    const auto folder = parent / size;
    fillFolder(folder, count);
    progress("lists: " + size + " folder made");

    BigFolderTimes big;
    timeBigFolder(session, parent, folder, big);
    const double frameRatio = median(big.playerFrame) / median(big.floorFrame);
    progress("lists: first frame " + milliseconds(median(big.playerFrame)) + " against " +
             milliseconds(median(big.floorFrame)));

    BigFolderMemory memory;
    weighBigFolder(session, folder, memory);
    const double listed = median(memory.listed);
    const double floor = median(memory.floor);
    const double left = median(memory.left);
    const double small = median(memory.small);
    progress("lists: memory in the " + size + " folder " + fixed(listed, 1) + " MiB (floor " +
             fixed(floor, 1) + "), after it " + fixed(left, 1) + " MiB (small folder " +
             fixed(small, 1) + ")");

    const auto live = scratch.path() / "live";
    std::filesystem::create_directory(live);
    ::close(::open((live / "b song.mp3").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    std::vector<double> newFile;
    for (int run = 0; run < session.settings().folderRuns; ++run) {
        newFile.push_back(secondsUntilANewFileShows(session, live, run));
    }
    const double shows = median(newFile);
    return {
        {"Big folder " + size + ": start to first frame drawn",
         milliseconds(median(big.playerFrame)),
         "one-button window started there " + milliseconds(median(big.floorFrame)),
         fixed(frameRatio, 2), "<= 1.2", frameRatio <= 1.2},
        stallRow("Big folder " + size + ": longest unanswered while it fills at start",
                 big.stallAtStart),
        stallRow("Big folder " + size + ": longest unanswered while it opens from the folder list",
                 big.stallOpening),
        {"Big folder " + size + ": memory once it is listed (RSS)", fixed(listed, 1) + " MiB",
         "readdir + natural sort at most " + fixed(floor, 1) + " MiB", fixed(listed / floor, 2),
         "<= 1.5", listed <= 1.5 * floor},
        {"Big folder " + size + ": memory once it is left for the folder above (RSS)",
         fixed(left, 1) + " MiB", "started in a small folder " + fixed(small, 1) + " MiB",
         (left >= small ? "+" : "") + fixed(left - small, 1) + " MiB", "<= small + 10 MiB",
         left <= small + 10},
        {"A file made in the folder shown: until it is drawn", milliseconds(shows),
         "the slowest of " + std::to_string(newFile.size()) + " runs " +
             milliseconds(*std::max_element(newFile.begin(), newFile.end())),
         "", "<= 1000 ms", shows <= 1.0},
    };
}

std::vector<Row> sharesFigure(Session& session) {
    if (const auto unavailable = slowfs::unavailable()) {
        return {{"Shares that answer slowly", "not measured", *unavailable, "", "", std::nullopt}};
    }
    // What is mounted from here on is this process's and its children's
    // alone: a statfs of seconds would slow every program on the machine.
    if (!slowfs::ownMounts()) {
        return {{"Shares that answer slowly", "not measured", "no mount namespace of its own", "",
                 "", std::nullopt}};
    }
    // Not in /dev/shm as the other figures' folders: Qt takes whatever is
    // mounted below /dev for a system mount and leaves it alone.
    const audiotest::TempDir scratch("svirac-bench-shares");
    const auto source = scratch.path() / "source";
    const auto sizeShare = scratch.path() / "size share";
    const auto listShare = scratch.path() / "list share";
    const auto small = scratch.path() / "place";
    for (const auto& folder : {source, sizeShare, listShare, small}) {
        std::filesystem::create_directory(folder);
    }
    fillFolder(source / "album", 200);
    fillFolder(small / "album", 20);
    const auto watch = session.settings().smoke ? 1000ms : 4000ms;
    std::vector<double> plainStart;
    std::vector<double> startBesideSlowSize;
    std::vector<double> openingBesideSlowSize;
    std::vector<double> openingSlowListing;
    for (int run = 0; run < session.settings().folderRuns; ++run) {
        StartedWindow plain = session.startWindow(session.programs().svirac, small);
        plainStart.push_back(plain.seconds);
        plain.process->terminate();
        {
            // Named as a network share is, so that Qt counts it as storage.
            const slowfs::SlowFs share(source, sizeShare,
                                       {"--delay", "statfs=3000", "--device", "//nas/music"});
            StartedWindow started = session.startWindow(session.programs().svirac, small);
            startBesideSlowSize.push_back(started.seconds);
            std::this_thread::sleep_for(500ms);
            openingBesideSlowSize.push_back(longestStall(
                session, started.window, [&] { openFirstSubfolder(session, started.window); },
                watch));
            started.process->terminate();
        }
        {
            // The folder list shows "list share" first of the place's
            // subfolders: the share's own listing takes 3 s a page.
            const slowfs::SlowFs share(source, listShare, {"--delay", "readdir=3000"});
            StartedWindow started = session.startWindow(session.programs().svirac, scratch.path());
            std::this_thread::sleep_for(500ms);
            openingSlowListing.push_back(longestStall(
                session, started.window, [&] { openFirstSubfolder(session, started.window); },
                watch));
            started.process->terminate();
        }
    }
    const double startRatio = median(startBesideSlowSize) / median(plainStart);
    return {
        {"Start beside a share whose statfs takes 3 s: to window",
         milliseconds(median(startBesideSlowSize)),
         "the same start without it " + milliseconds(median(plainStart)), fixed(startRatio, 2),
         "<= 1.15", startRatio <= 1.15},
        stallRow("Opening a folder beside a share whose statfs takes 3 s: longest unanswered",
                 openingBesideSlowSize),
        stallRow("Opening a share whose listing takes 3 s a page: longest unanswered",
                 openingSlowListing),
    };
}

} // namespace bench
