// delayfs: a read-only mirror of a folder whose operations a test can slow
// down or hold, to see how the player behaves on a slow or hung disk or
// network share.
//
//   delayfs [--delay OP=MS]... [--hang OP]... SOURCE MOUNTPOINT
//   OP: getattr readdir open read statfs
//
// Prints "ready" once the kernel has finished the mount, and "done" once each
// command holds. Reads commands on standard input, one a line:
//   delay OP MS   every later OP waits MS milliseconds first (0: none)
//   hang OP       every later OP waits until "release"
//   release       every held operation goes on; no operation is held any more
//   quit          unmount and exit
// The end of standard input (the test died) and SIGTERM, SIGINT or SIGHUP
// also unmount and exit, even while an operation is held, so that a test
// leaves no mount behind.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 14)

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Operation { getattr, readdir, open, read, statfs };
constexpr std::size_t operationCount = 5;
constexpr std::array<std::string_view, operationCount> operationNames{"getattr", "readdir", "open",
                                                                      "read", "statfs"};

std::optional<Operation> operationNamed(std::string_view name) {
    for (std::size_t i = 0; i < operationCount; ++i) {
        if (operationNames.at(i) == name) {
            return static_cast<Operation>(i);
        }
    }
    return std::nullopt;
}

// What every operation consults before it does its work. The kernel calls
// operations on several threads at once.
class Slowness {
public:
    void setDelay(Operation operation, int milliseconds) {
        delays_.at(index(operation)).store(milliseconds);
    }

    void hang(Operation operation) {
        const std::scoped_lock lock(mutex_);
        hung_.at(index(operation)) = true;
    }

    void releaseAll() {
        const std::scoped_lock lock(mutex_);
        hung_.fill(false);
        ++releases_;
        released_.notify_all();
    }

    void quit() {
        const std::scoped_lock lock(mutex_);
        quitting_ = true;
        hung_.fill(false);
        released_.notify_all();
    }

    // A delay ends early when the file system quits, so that it can unmount
    // at once.
    void slowDown(Operation operation) {
        const int delay = delays_.at(index(operation)).load();
        std::unique_lock lock(mutex_);
        if (delay > 0) {
            released_.wait_for(lock, std::chrono::milliseconds(delay),
                               [this] { return quitting_; });
        }
        if (!hung_.at(index(operation))) {
            return;
        }
        std::cerr << "delayfs: " << operationNames.at(index(operation)) << " held\n";
        const unsigned long entered = releases_;
        released_.wait(lock, [&] { return releases_ != entered || quitting_; });
    }

private:
    static std::size_t index(Operation operation) { return static_cast<std::size_t>(operation); }

    std::array<std::atomic<int>, operationCount> delays_{};
    std::mutex mutex_;
    std::condition_variable released_;
    std::array<bool, operationCount> hung_{};
    unsigned long releases_ = 0;
    bool quitting_ = false;
};

struct Mirror {
    int source = -1; // the mirrored folder, opened once
    Slowness slowness;
};

Mirror& mirror() {
    return *static_cast<Mirror*>(fuse_get_context()->private_data);
}

// Paths arrive as "/a/b"; everything is opened relative to the source folder.
const char* relative(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

void* initialize(fuse_conn_info* /*connection*/, fuse_config* config) {
    // Nothing cached by the kernel: every lookup, stat and read reaches the
    // mirror, so that each can be slowed.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    std::cout << "ready" << std::endl;
    return fuse_get_context()->private_data;
}

int getAttributes(const char* path, struct stat* attributes, fuse_file_info* /*file*/) {
    mirror().slowness.slowDown(Operation::getattr);
    return fstatat(mirror().source, relative(path), attributes, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                          : -errno;
}

int readLink(const char* path, char* buffer, std::size_t size) {
    const ssize_t length = readlinkat(mirror().source, relative(path), buffer, size - 1);
    if (length < 0) {
        return -errno;
    }
    buffer[length] = '\0';
    return 0;
}

int readFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
    mirror().slowness.slowDown(Operation::readdir);
    const int folder = openat(mirror().source, relative(path), O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        return -errno;
    }
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        return -errno;
    }
    while (const dirent* entry = readdir(listing)) {
        struct stat attributes {};
        attributes.st_ino = entry->d_ino;
        attributes.st_mode = DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &attributes, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    closedir(listing);
    return 0;
}

int openFile(const char* path, fuse_file_info* file) {
    mirror().slowness.slowDown(Operation::open);
    if ((file->flags & O_ACCMODE) != O_RDONLY) {
        return -EROFS;
    }
    const int descriptor = openat(mirror().source, relative(path), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(descriptor);
    // No page cache: every read reaches readFile.
    file->direct_io = 1;
    return 0;
}

int readFile(const char* /*path*/, char* buffer, std::size_t size, off_t offset,
             fuse_file_info* file) {
    mirror().slowness.slowDown(Operation::read);
    const ssize_t count = pread(static_cast<int>(file->fh), buffer, size, offset);
    return count < 0 ? -errno : static_cast<int>(count);
}

int releaseFile(const char* /*path*/, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
    return 0;
}

int fileSystemStatistics(const char* /*path*/, struct statvfs* statistics) {
    mirror().slowness.slowDown(Operation::statfs);
    return fstatvfs(mirror().source, statistics) == 0 ? 0 : -errno;
}

fuse_operations operations() {
    fuse_operations table{};
    table.init = initialize;
    table.getattr = getAttributes;
    table.readlink = readLink;
    table.readdir = readFolder;
    table.open = openFile;
    table.read = readFile;
    table.release = releaseFile;
    table.statfs = fileSystemStatistics;
    return table;
}

// Ends the session from any thread: fuse_exit only raises a flag that the
// loop sees with its next request, so the mount is touched once.
void quit(fuse* session, Mirror& state, const std::string& mountPoint) {
    state.slowness.quit();
    fuse_exit(session);
    struct stat ignored {};
    stat(mountPoint.c_str(), &ignored);
}

void readCommands(fuse* session, Mirror& state, const std::string& mountPoint) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        std::string name;
        int milliseconds = 0;
        words >> verb >> name >> milliseconds;
        const auto operation = operationNamed(name);
        if (verb == "delay" && operation) {
            state.slowness.setDelay(*operation, milliseconds);
        } else if (verb == "hang" && operation) {
            state.slowness.hang(*operation);
        } else if (verb == "release") {
            state.slowness.releaseAll();
        } else if (verb == "quit") {
            break;
        } else {
            std::cerr << "delayfs: unknown command: " << line << '\n';
        }
        // The caller goes on once the command holds, not before.
        std::cout << "done" << std::endl;
    }
    quit(session, state, mountPoint);
}

struct Options {
    std::vector<std::pair<Operation, int>> delays;
    std::vector<Operation> hangs;
    std::string source;
    std::string mountPoint;
};

std::optional<Options> parse(const std::vector<std::string>& arguments) {
    Options options;
    std::size_t at = 0;
    for (; at + 1 < arguments.size() && arguments[at].starts_with("--"); at += 2) {
        const std::string& value = arguments[at + 1];
        const auto equals = value.find('=');
        const auto operation = operationNamed(value.substr(0, equals));
        if (!operation) {
            return std::nullopt;
        }
        if (arguments[at] == "--delay" && equals != std::string::npos) {
            options.delays.emplace_back(*operation, std::stoi(value.substr(equals + 1)));
        } else if (arguments[at] == "--hang") {
            options.hangs.push_back(*operation);
        } else {
            return std::nullopt;
        }
    }
    if (arguments.size() - at != 2) {
        return std::nullopt;
    }
    options.source = arguments[at];
    options.mountPoint = arguments[at + 1];
    return options;
}

int serve(const Options& options) {
    Mirror state;
    state.source = open(options.source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (state.source < 0) {
        std::perror(options.source.c_str());
        return 1;
    }
    for (const auto& [operation, milliseconds] : options.delays) {
        state.slowness.setDelay(operation, milliseconds);
    }
    for (const Operation operation : options.hangs) {
        state.slowness.hang(operation);
    }
    // auto_unmount: fusermount3 stays as a watcher and unmounts if this dies.
    std::string program = "delayfs";
    std::string flag = "-o";
    std::string mountOptions = "ro,auto_unmount,fsname=delayfs,subtype=delayfs";
    std::array<char*, 3> fuseArguments{program.data(), flag.data(), mountOptions.data()};
    fuse_args arguments =
        FUSE_ARGS_INIT(static_cast<int>(fuseArguments.size()), fuseArguments.data());
    const fuse_operations table = operations();
    fuse* session = fuse_new(&arguments, &table, sizeof table, &state);
    if (session == nullptr) {
        return 1;
    }
    if (fuse_mount(session, options.mountPoint.c_str()) != 0) {
        fuse_destroy(session);
        return 1;
    }
    // The stop signals are taken by one thread with sigwait, since quit() is
    // not async-signal-safe; every other thread has them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopSignals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        quit(session, state, options.mountPoint);
    }).detach();
    std::thread([&] { readCommands(session, state, options.mountPoint); }).detach();

    fuse_loop_config* loop = fuse_loop_cfg_create();
    const int result = fuse_loop_mt(session, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_unmount(session);
    fuse_destroy(session);
    // The two threads above may still refer to this frame: leave at once.
    std::_Exit(result == 0 ? 0 : 1);
}

} // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto options = parse(arguments);
    if (!options) {
        std::cerr << "usage: delayfs [--delay OP=MS]... [--hang OP]... SOURCE MOUNTPOINT\n"
                     "       OP: getattr readdir open read statfs\n";
        return 2;
    }
    return serve(*options);
}
