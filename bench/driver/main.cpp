// Runs every figure (or those named with --only=a,b) and prints one table.
// --smoke takes a few seconds a figure and proves only that each can be
// measured; its numbers mean nothing. The exit code says whether every
// figure was measured, never whether a target was met.
#include "bench/driver/figures.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <string_view>

namespace bench {

void progress(const std::string& text) {
    std::cerr << "bench: " << text << std::endl;
}

namespace {

struct Figure {
    const char* name;
    std::function<std::vector<Row>(Session&)> measure;
};

const std::vector<Figure>& figures() {
    static const std::vector<Figure> all{
        {"start", startFigure},     {"sound", soundFigure},   {"stall", stallFigure},
        {"playing", playingFigure}, {"folder", folderFigure}, {"repeat", repeatFigure},
        {"bounds", boundsFigure},   {"lists", listsFigure},   {"busy", busyFigure},
        {"shares", sharesFigure},
    };
    return all;
}

bool chosen(std::string_view only, std::string_view name) {
    if (only.empty()) {
        return true;
    }
    const std::string list = "," + std::string(only) + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
}

// Every program started sees only the benchmark's own X server and no
// session bus, so that none hands its work to an instance already running on
// the person's desktop.
void isolateFromTheDesktop() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/svirac-bench-no-bus", 1);
}

} // namespace
} // namespace bench

int main(int argc, char* argv[]) {
    using namespace bench;
    bool smoke = false;
    std::string_view only;
    std::string player;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--smoke") {
            smoke = true;
        } else if (argument.rfind("--only=", 0) == 0) {
            only = argument.substr(7);
        } else if (argument.rfind("--svirac=", 0) == 0) {
            player = argument.substr(9);
        } else {
            std::cerr << "usage: svirac_bench [--smoke] "
                         "[--only=start,sound,stall,playing,folder,repeat,bounds,lists,busy,shares]"
                         " [--svirac=another build's svirac]\n";
            return 2;
        }
    }
    isolateFromTheDesktop();
    try {
        Programs programs;
        if (!player.empty()) {
            programs.svirac = player;
        }
        Session session(smoke ? Settings::quick() : Settings::full(), programs);
        std::vector<Row> rows;
        bool allMeasured = true;
        for (const Figure& figure : figures()) {
            if (!chosen(only, figure.name)) {
                continue;
            }
            progress(std::string("measuring ") + figure.name);
            try {
                const std::vector<Row> measured = figure.measure(session);
                rows.insert(rows.end(), measured.begin(), measured.end());
            } catch (const std::exception& error) {
                allMeasured = false;
                progress(std::string(figure.name) + " could not be measured: " + error.what());
                rows.push_back({figure.name, "not measured", error.what(), "", "", false});
            }
        }
        printTable(rows);
        return allMeasured ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "bench: " << error.what() << std::endl;
        return 1;
    }
}
