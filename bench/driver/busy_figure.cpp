// The idle player in a big folder that keeps changing, as one does while a
// browser downloads into it: a temporary file made and removed every 250 ms,
// against the same folder left quiet, on the same running player.
#include "bench/driver/figures.h"
#include "bench/driver/folders.h"
#include "bench/driver/process_stats.h"

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

// Split into two halves by the loop below: a file is there for 125 ms and gone for 125 ms, which
// makes about eight changes to the folder each second.
constexpr auto churnPeriod = 250ms;

// Makes a file and removes it again, every period, until stopped.
class Download {
public:
    // The path is taken by value and moved into the thread's function, so the thread does not
    // depend on the caller's copy.
    explicit Download(std::filesystem::path folder)
        : thread_([folder = std::move(folder)](const std::stop_token& stop) {
              // A stop is noticed only here, between rounds, so a file that was made is removed
              // before the thread ends. The rising number gives each round a new name.
              for (int part = 0; !stop.stop_requested(); ++part) {
                  const auto file = folder / ("download " + std::to_string(part) + ".part");
                  ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                  std::this_thread::sleep_for(churnPeriod / 2);
                  ::unlink(file.c_str());
                  std::this_thread::sleep_for(churnPeriod / 2);
              }
          }) {}

private:
    // Its destructor asks the thread to stop and waits for it, which can take up to one period.
    std::jthread thread_;
};

struct Window {
    double cpuSeconds = 0;
    double residentMiB = 0;
};

// A null folder measures the quiet case through the same steps, so that both windows are timed
// alike.
Window measure(Session& session, pid_t pid, const std::filesystem::path* busyFolder) {
    const double before = cpuSeconds(pid);
    {
        // The inner scope ends the download before the second CPU reading, so the last removal has
        // happened by then and no file is being made while memory is read.
        std::optional<Download> download;
        if (busyFolder != nullptr) {
            download.emplace(*busyFolder);
        }
        std::this_thread::sleep_for(
            std::chrono::duration<double>(session.settings().cpuWindowSeconds));
    }
    // The CPU time is a difference: 12.40 s before and 12.65 s after give 0.25 s. The memory is a
    // single reading at the end.
    return {cpuSeconds(pid) - before, memoryOf(pid).residentMiB};
}

struct SizeWindows {
    std::vector<double> quietCpu, busyCpu, quietRss, busyRss;
};

SizeWindows timeSize(Session& session, const std::filesystem::path& folder) {
    SizeWindows windows;
    const int runs = session.settings().smoke ? 1 : 3;
    for (int run = 0; run < runs; ++run) {
        StartedWindow started = session.startWindow(session.programs().svirac, folder);
        const pid_t pid = started.process->pid();
        // Without this wait, the work of listing the folder at start would be counted as quiet CPU
        // time and make the busy window look better.
        waitUntilMemorySettles(pid, 2s);
        const Window quiet = measure(session, pid, nullptr);
        const Window busy = measure(session, pid, &folder);
        started.process->terminate();
        windows.quietCpu.push_back(quiet.cpuSeconds);
        windows.busyCpu.push_back(busy.cpuSeconds);
        windows.quietRss.push_back(quiet.residentMiB);
        windows.busyRss.push_back(busy.residentMiB);
    }
    return windows;
}

} // namespace

std::vector<Row> busyFigure(Session& session) {
    const ScratchFolder scratch;
    // Kept in ascending order, since the last size is the one judged by the fixed bound.
    const std::vector<int> sizes =
        session.settings().smoke ? std::vector<int>{1000, 10000} : std::vector<int>{10000, 100000};
    const std::string window = fixed(session.settings().cpuWindowSeconds, 0) + " s";
    std::vector<Row> rows;
    for (const int count : sizes) {
        const std::string size = sizeName(count);
        const auto folder = scratch.path() / size;
        fillFolder(folder, count);
        const SizeWindows windows = timeSize(session, folder);
        // Frees the scratch space before the next, larger folder is filled.
        std::filesystem::remove_all(folder);
        const double busy = median(windows.busyCpu);
        const double quiet = median(windows.quietCpu);
        progress("busy folder " + size + ": CPU " + fixed(busy, 3) + " s busy, " + fixed(quiet, 3) +
                 " s quiet");
        // The largest folder must stay within 0.5 s of CPU, the smaller one within twice its quiet
        // time. The printed ratio divides by at least 0.001 s, so a quiet time of zero gives a
        // large number instead of a division by zero; the verdict uses the quiet time as measured.
        const bool largest = count == sizes.back();
        rows.push_back({"Busy folder " + size + ": CPU in " + window +
                            " (a file made and removed every 250 ms)",
                        fixed(busy, 3) + " s", "the same folder quiet " + fixed(quiet, 3) + " s",
                        fixed(busy / std::max(quiet, 0.001), 2),
                        largest ? "<= 0.5 s" : "<= 2 x quiet",
                        largest ? busy <= 0.5 : busy <= 2 * quiet});
        const double busyRss = median(windows.busyRss);
        const double quietRss = median(windows.quietRss);
        rows.push_back({"Busy folder " + size + ": memory after it (RSS)",
                        fixed(busyRss, 1) + " MiB", "quiet " + fixed(quietRss, 1) + " MiB",
                        (busyRss >= quietRss ? "+" : "") + fixed(busyRss - quietRss, 1) + " MiB",
                        "<= quiet + 2 MiB", busyRss <= quietRss + 2});
    }
    return rows;
}

} // namespace bench
