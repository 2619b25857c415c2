// The player's window, in process, pressing Play on one file again and again.
// Each press runs the whole request (close, open, play) before click()
// returns, so its wall time is what a press costs. Prints key=value lines:
// the median and total milliseconds of the first and the last block of
// presses, and the resident memory after the first press, the first block
// and the last press.
#include "mci/mci.h"
#include "window/form1.h"
#include "window/toolkit/filelistbox.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double total(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return sum;
}

bool isPlaying() {
    std::array<char, 32> mode{};
    return mciSendStringA("status mp3muzika mode", mode.data(), mode.size(), nullptr) == 0 &&
           std::string(mode.data()) == "playing";
}

void printBlock(const char* name, const std::vector<double>& block) {
    std::printf("%s_median_ms=%.3f\n%s_total_ms=%.3f\n", name, median(block), name, total(block));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PRESSES BLOCK (in the folder of one sound file)\n",
                     argv[0]);
        return 2;
    }
    const int presses = std::atoi(argv[1]);
    const int block = std::atoi(argv[2]);

    window::Form1 form;
    form.show();
    QCoreApplication::processEvents();
    auto* files = form.findChild<toolkit::FileListBox*>(QStringLiteral("File1"));
    auto* play = form.findChild<QPushButton*>(QStringLiteral("cmdplay"));
    // The list reads its folder in the background.
    while (files != nullptr && files->reading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (files == nullptr || play == nullptr || files->model()->rowCount() == 0) {
        std::fprintf(stderr, "no file list, no Play button or no file\n");
        return 1;
    }
    files->setCurrentIndex(files->model()->index(0, 0));

    // A failed request would wait in a message box; close it and report.
    bool failed = false;
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [&failed] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            failed = true;
            box->close();
        }
    });
    boxCloser.start(50);

    std::vector<double> costs;
    std::vector<long> resident;
    for (int i = 0; i < presses && !failed; ++i) {
        const auto start = std::chrono::steady_clock::now();
        play->click();
        costs.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
        failed = failed || !isPlaying();
        resident.push_back(residentKiB());
        QCoreApplication::processEvents();
        QThread::msleep(5); // a little room between presses, as keys repeat
    }
    if (failed || static_cast<int>(costs.size()) < 2 * block) {
        std::fprintf(stderr, "a press did not play (after %zu presses)\n", costs.size());
        return 1;
    }
    printBlock("first", {costs.begin(), costs.begin() + block});
    printBlock("last", {costs.end() - block, costs.end()});
    std::printf("rss_after_first_kib=%ld\nrss_after_first_block_kib=%ld\nrss_after_last_kib=%ld\n",
                resident.front(), resident[static_cast<std::size_t>(block) - 1], resident.back());
    return 0;
}
