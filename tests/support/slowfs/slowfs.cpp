// slowfs: a mirror of a folder through FUSE whose operations can be slowed
// down or held, as a network share that answers slowly, or not at all, would
// hold them. Tests see how the player behaves on such a share.
//
//   svirac_slowfs [--delay OP=MS]... [--hang OP]... [--name NAME] [--device DEVICE]
//                 SOURCE MOUNTPOINT
//   OP: getattr readdir open read statfs
//   NAME: the mount table shows the type fuse.NAME (slowfs unless given)
//   DEVICE: and this device, such as //nas/music for a share (NAME unless given)
//
// "ready" on standard output once the kernel has finished the mount, and
// "done" once each command holds. Then commands on standard input, one a line:
//   delay OP MS   each later OP waits MS milliseconds first (0: none)
//   hang OP       each later OP waits until "release"
//   fail OP ERRNO [COUNT]
//                 each later OP, or the next COUNT of them, fails with that
//                 error number once its delay or hold is over (0: none), as
//                 a share that breaks does
//   failed OP     prints "failed N": how many OPs have failed so far
//   release       every held operation goes on; the hangs are cleared
//   release OP    the held OPs go on, and that hang is cleared
//   quit          unmount and end
// The end of standard input (the test died) and SIGTERM unmount and end too,
// also while an operation is held, so that no mount outlives its test.
//
// A folder is listed a page at a time, as the kernel asks for it, and each
// page waits for the readdir delay: a slow share sends a big folder slowly,
// not all at once after one wait. Files and folders can be made, removed and
// renamed through the mount, so that the lists can see the share change.
#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 14)

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum Operation { getattrOp, readdirOp, openOp, readOp, statfsOp, operationCount };
constexpr std::array<const char*, operationCount> operationNames{"getattr", "readdir", "open",
                                                                 "read", "statfs"};

std::array<std::atomic<int>, operationCount> delays{};
std::array<std::atomic<bool>, operationCount> hung{};
// Under holdLock: the error, how many more fail (-1: all), how many did.
std::array<int, operationCount> failures{};
std::array<int, operationCount> failuresLeft{};
std::array<int, operationCount> failed{};
std::mutex holdLock;
std::condition_variable released;
unsigned long releases = 0;
std::array<unsigned long, operationCount> releasesOf{};
std::atomic<bool> quitting{false};
int source = -1;
std::string mountPoint;
fuse* instance = nullptr;

int operationNamed(const char* name) {
    for (int op = 0; op < operationCount; ++op) {
        if (std::strcmp(name, operationNames[static_cast<std::size_t>(op)]) == 0) {
            return op;
        }
    }
    return -1;
}

void releaseAll() {
    const std::lock_guard<std::mutex> lock(holdLock);
    for (std::atomic<bool>& hang : hung) {
        hang = false;
    }
    ++releases;
    released.notify_all();
}

void releaseOne(Operation op) {
    const std::lock_guard<std::mutex> lock(holdLock);
    const auto index = static_cast<std::size_t>(op);
    hung[index] = false;
    ++releasesOf[index];
    released.notify_all();
}

// Returns what the operation answers instead of doing it, or 0 to do it.
int slowDown(Operation op) {
    const auto index = static_cast<std::size_t>(op);
    // A delay ends early when the file system ends: a request it never
    // answered would keep its asker, and so the daemon, waiting for good.
    if (const int ms = delays[index]; ms > 0) {
        std::unique_lock<std::mutex> lock(holdLock);
        released.wait_for(lock, std::chrono::milliseconds(ms), [] { return quitting.load(); });
    }
    if (hung[index]) {
        std::unique_lock<std::mutex> lock(holdLock);
        const unsigned long entered = releases;
        const unsigned long enteredOne = releasesOf[index];
        released.wait(lock, [&] {
            return releases != entered || releasesOf[index] != enteredOne || quitting;
        });
    }
    const std::lock_guard<std::mutex> lock(holdLock);
    if (failures[index] == 0 || failuresLeft[index] == 0) {
        return 0;
    }
    if (failuresLeft[index] > 0) {
        --failuresLeft[index];
    }
    ++failed[index];
    return -failures[index];
}

// Paths come as "/a/b"; everything is done relative to the source, opened once.
const char* relative(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int result(int returned) {
    return returned == 0 ? 0 : -errno;
}

// What a listing of one folder held when it was opened: the pages of one
// listing come from one look at the source.
struct Listing {
    std::vector<std::string> names;
    std::vector<mode_t> types;
    std::vector<ino_t> inodes; // an entry numbered 0 would be skipped as deleted
};

// Every folder open now, each owned here until the kernel releases it. A
// folder that a reader still holds when the file system ends (a test ends
// with a reader held in a hung listing) is never released.
struct OpenListings {
    std::mutex mutex;
    std::map<const Listing*, std::unique_ptr<Listing>> byHandle;
};

OpenListings& openListings() {
    static OpenListings listings;
    return listings;
}

void* init(fuse_conn_info* /*connection*/, fuse_config* config) {
    // No caching in the kernel: every lookup, stat and read reaches the
    // file system, so that every one can be slowed.
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return nullptr;
}

int getattr(const char* path, struct stat* status, fuse_file_info* /*file*/) {
    if (const int failed = slowDown(getattrOp); failed != 0) {
        return failed;
    }
    return result(fstatat(source, relative(path), status, AT_SYMLINK_NOFOLLOW));
}

int opendir(const char* path, fuse_file_info* file) {
    const int folder = openat(source, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return -errno;
    }
    DIR* dir = fdopendir(folder);
    if (dir == nullptr) {
        close(folder);
        return -errno;
    }
    auto listing = std::make_unique<Listing>();
    while (const dirent* entry = readdir(dir)) {
        listing->names.emplace_back(entry->d_name);
        listing->types.push_back(static_cast<mode_t>(DTTOIF(entry->d_type)));
        listing->inodes.push_back(entry->d_ino);
    }
    closedir(dir);
    file->fh = reinterpret_cast<std::uintptr_t>(listing.get());
    auto& listings = openListings();
    const std::lock_guard<std::mutex> lock(listings.mutex);
    const Listing* handle = listing.get();
    listings.byHandle.emplace(handle, std::move(listing));
    return 0;
}

// FUSE keeps a folder's handle as a number.
Listing& listingOf(const fuse_file_info* file) {
    return *reinterpret_cast<Listing*>(file->fh); // NOLINT(performance-no-int-to-ptr)
}

int readdir(const char* /*path*/, void* buffer, fuse_fill_dir_t fill, off_t offset,
            fuse_file_info* file, fuse_readdir_flags /*flags*/) {
    if (const int failed = slowDown(readdirOp); failed != 0) {
        return failed;
    }
    const Listing& listing = listingOf(file);
    for (auto at = static_cast<std::size_t>(offset); at < listing.names.size(); ++at) {
        struct stat status {};
        status.st_mode = listing.types[at];
        status.st_ino = listing.inodes[at];
        if (fill(buffer, listing.names[at].c_str(), &status, static_cast<off_t>(at + 1),
                 static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int releasedir(const char* /*path*/, fuse_file_info* file) {
    auto& listings = openListings();
    const std::lock_guard<std::mutex> lock(listings.mutex);
    listings.byHandle.erase(&listingOf(file));
    return 0;
}

int open(const char* path, fuse_file_info* file) {
    if (const int failed = slowDown(openOp); failed != 0) {
        return failed;
    }
    const int descriptor = openat(source, relative(path), file->flags | O_CLOEXEC);
    if (descriptor < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(descriptor);
    file->direct_io = 1; // no page cache: each read() reaches read() here
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* file) {
    const int descriptor = openat(source, relative(path), file->flags | O_CREAT | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}

int read(const char* /*path*/, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (const int failed = slowDown(readOp); failed != 0) {
        return failed;
    }
    const ssize_t got = pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int write(const char* /*path*/, const char* buffer, size_t size, off_t offset,
          fuse_file_info* file) {
    const ssize_t put = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int release(const char* /*path*/, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
    return 0;
}

int statfs(const char* /*path*/, struct statvfs* status) {
    if (const int failed = slowDown(statfsOp); failed != 0) {
        return failed;
    }
    return result(fstatvfs(source, status));
}

int mkdir(const char* path, mode_t mode) {
    return result(mkdirat(source, relative(path), mode));
}

int unlink(const char* path) {
    return result(unlinkat(source, relative(path), 0));
}

int rmdir(const char* path) {
    return result(unlinkat(source, relative(path), AT_REMOVEDIR));
}

int rename(const char* from, const char* to, unsigned int /*flags*/) {
    return result(renameat(source, relative(from), source, relative(to)));
}

// Links, as the file systems that hold people's homes keep them: the
// player's cache links the plugins it starts GStreamer with.
int symlink(const char* target, const char* path) {
    return result(symlinkat(target, source, relative(path)));
}

int readlink(const char* path, char* buffer, size_t size) {
    const ssize_t length = readlinkat(source, relative(path), buffer, size - 1);
    if (length < 0) {
        return -errno;
    }
    buffer[length] = '\0';
    return 0;
}

int utimens(const char* path, const timespec times[2], fuse_file_info* /*file*/) {
    return result(utimensat(source, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.open = open;
    ops.create = create;
    ops.read = read;
    ops.write = write;
    ops.release = release;
    ops.statfs = statfs;
    ops.mkdir = mkdir;
    ops.unlink = unlink;
    ops.rmdir = rmdir;
    ops.rename = rename;
    ops.symlink = symlink;
    ops.readlink = readlink;
    ops.utimens = utimens;
    return ops;
}

// Once: a second wake-up could come after the loop has ended, and wait for
// an answer nobody gives.
void quit() {
    if (quitting.exchange(true)) {
        return;
    }
    releaseAll();
    fuse_exit(instance);
    // fuse_exit only sets a flag, which the loop sees with the kernel's next
    // request: make one.
    struct stat status {};
    stat(mountPoint.c_str(), &status);
}

void takeCommands() {
    std::array<char, 128> line{};
    while (std::fgets(line.data(), line.size(), stdin) != nullptr) {
        std::array<char, 32> name{};
        int ms = 0;
        int op = -1;
        if (std::sscanf(line.data(), "delay %31s %d", name.data(), &ms) == 2 &&
            (op = operationNamed(name.data())) >= 0) {
            delays[static_cast<std::size_t>(op)] = ms;
        } else if (std::sscanf(line.data(), "hang %31s", name.data()) == 1 &&
                   (op = operationNamed(name.data())) >= 0) {
            hung[static_cast<std::size_t>(op)] = true;
        } else if (int error = 0, count = 0;
                   std::sscanf(line.data(), "fail %31s %d %d", name.data(), &error, &count) >= 2 &&
                   (op = operationNamed(name.data())) >= 0) {
            const std::lock_guard<std::mutex> lock(holdLock);
            failures[static_cast<std::size_t>(op)] = error;
            failuresLeft[static_cast<std::size_t>(op)] = count > 0 ? count : -1;
        } else if (std::sscanf(line.data(), "failed %31s", name.data()) == 1 &&
                   (op = operationNamed(name.data())) >= 0) {
            const std::lock_guard<std::mutex> lock(holdLock);
            std::printf("failed %d\n", failed[static_cast<std::size_t>(op)]);
        } else if (std::sscanf(line.data(), "release %31s", name.data()) == 1 &&
                   (op = operationNamed(name.data())) >= 0) {
            releaseOne(static_cast<Operation>(op));
        } else if (std::strncmp(line.data(), "release", 7) == 0) {
            releaseAll();
        } else if (std::strncmp(line.data(), "quit", 4) == 0) {
            break;
        } else {
            std::fprintf(stderr, "slowfs: unknown command: %s", line.data());
        }
        // The test goes on once the command holds, not before.
        std::printf("done\n");
        std::fflush(stdout);
    }
    quit();
}

bool takeOption(const std::string& option, const char* value, std::string& name,
                std::string& device) {
    int op = -1;
    int ms = 0;
    std::array<char, 32> opName{};
    if (option == "--delay" && std::sscanf(value, "%31[a-z]=%d", opName.data(), &ms) == 2 &&
        (op = operationNamed(opName.data())) >= 0) {
        delays[static_cast<std::size_t>(op)] = ms;
        return true;
    }
    if (option == "--hang" && (op = operationNamed(value)) >= 0) {
        hung[static_cast<std::size_t>(op)] = true;
        return true;
    }
    if (option == "--name") {
        name = value;
        return true;
    }
    if (option == "--device") {
        device = value;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string name = "slowfs";
    std::string device;
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        if (!takeOption(argv[at], argv[at + 1], name, device)) {
            std::fprintf(stderr, "slowfs: bad option %s %s\n", argv[at], argv[at + 1]);
            return 2;
        }
    }
    if (argc - at != 2) {
        std::fprintf(stderr, "usage: svirac_slowfs [--delay OP=MS]... [--hang OP]... "
                             "[--name NAME] [--device DEVICE] SOURCE MOUNTPOINT\n");
        return 2;
    }
    source = ::open(argv[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        std::perror(argv[at]);
        return 1;
    }
    mountPoint = argv[at + 1];
    // Signals are taken by one thread with sigwait, as quit() may not run in
    // a signal handler.
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopping, signal);
    }
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    std::string options =
        "fsname=" + (device.empty() ? name : device) + ",subtype=" + name + ",auto_unmount";
    std::array<char*, 4> fuseArguments{argv[0], const_cast<char*>("-o"), options.data(), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, fuseArguments.data());
    const fuse_operations ops = operations();
    instance = fuse_new(&arguments, &ops, sizeof ops, nullptr);
    // The parse copies the arguments when it changes them.
    fuse_opt_free_args(&arguments);
    if (instance == nullptr) {
        return 1;
    }
    if (fuse_mount(instance, mountPoint.c_str()) != 0) {
        fuse_destroy(instance);
        return 1;
    }
    std::thread([&stopping] {
        int signal = 0;
        sigwait(&stopping, &signal);
        quit();
    }).detach();
    std::thread(takeCommands).detach();
    fuse_loop_config* loop = fuse_loop_cfg_create();
    const int ended = fuse_loop_mt(instance, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_unmount(instance);
    fuse_destroy(instance);
    return ended == 0 ? 0 : 1;
}
