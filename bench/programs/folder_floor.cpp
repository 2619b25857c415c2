// The floor for listing a folder: one readdir pass and a natural sort of the
// names as bytes, with nothing shown. Prints the milliseconds it took, the
// number of names, and the most memory it held (its peak RSS, KiB).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII only and inline: the locale's tolower would cost more than the
// comparison itself.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view digitRun(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    return text.substr(from, end - from);
}

// Compares digit runs by value: fewer significant digits is smaller.
int compareNumbers(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view digits) {
        const auto first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
    };
    const std::string_view x = significant(a);
    const std::string_view y = significant(b);
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return x.compare(y);
}

// Case-insensitive, numbers by value (track2 before track10), bytes to break
// ties, as the player's list orders them.
bool naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::string_view x = digitRun(a, i);
            const std::string_view y = digitRun(b, j);
            if (const int order = compareNumbers(x, y); order != 0) {
                return order < 0;
            }
            i += x.size();
            j += y.size();
            continue;
        }
        const auto x = static_cast<unsigned char>(lowered(a[i]));
        const auto y = static_cast<unsigned char>(lowered(b[j]));
        if (x != y) {
            return x < y;
        }
        ++i;
        ++j;
    }
    if (i != a.size() || j != b.size()) {
        return j != b.size();
    }
    return a < b;
}

// The most this process has held since it began (VmHWM; getrusage's
// ru_maxrss would count the process it was forked from).
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<DIR, DirCloser> dir(opendir(argv[1]));
    if (!dir) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && entry->d_type == DT_REG) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end(), naturalLess);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %zu %ld\n", took.count(), names.size(), peakResidentKiB());
    return 0;
}
