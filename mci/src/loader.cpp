// The program's way into the media service. The engine behind it, GStreamer
// with GLib's object system and the libraries they need, sits in a module
// opened at the first command: a window in which nobody presses Play never
// pays for loading it. The error texts need no engine and stay here.
#include "mci/mci.h"
#include "mci/src/engine_entry.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// Where the dynamic loader looks for the program's own libraries, in its
// order: LD_LIBRARY_PATH, the program's RUNPATH, the system's folders. The
// module is looked for there by hand because dlopen with a bare name uses
// the RUNPATH of whatever calls it, and a wrapper of dlopen, such as the
// sanitizers' runtime, calls it from a library of its own.
std::vector<fs::path> programLibraryFolders() {
    void* program = dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size{};
    if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return {};
    }
    // The paths follow the header in one block; whole headers keep it aligned.
    std::vector<Dl_serinfo> block(size.dls_size / sizeof(Dl_serinfo) + 1);
    Dl_serinfo& info = block.front();
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &info) != 0 ||
        dlinfo(program, RTLD_DI_SERINFO, &info) != 0) {
        return {};
    }
    std::vector<fs::path> folders;
    for (const Dl_serpath& entry : std::span(info.dls_serpath, info.dls_cnt)) {
        // A relative folder, such as the "." of the empty entry CMake pads a
        // build tree's RUNPATH with, would be wherever the program started.
        if (entry.dls_name != nullptr && fs::path(entry.dls_name).is_absolute()) {
            folders.emplace_back(entry.dls_name);
        }
    }
    return folders;
}

void* openModule(const fs::path& module) {
#if defined(__SANITIZE_ADDRESS__)
    // What library constructors keep for the whole process is not ours to
    // free; at program start tests/sanitizers/library_startup.cpp exempts it.
    const __lsan::ScopedDisabler libraryConstructors;
#endif
    // RTLD_LOCAL keeps GStreamer's and GLib's symbols from serving anything
    // loaded later.
    return dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string dynamicLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown dynamic loader error";
}

void reportFailure(const std::string& reason) {
    // The result code tells the user; this tells whoever installed the
    // program what is wrong.
    std::fprintf(stderr, "media service: the sound engine could not be loaded: %s\n",
                 reason.c_str());
}

// The first module of the engine's name on the search path is the engine,
// even if it cannot be loaded: one further on would be a stray copy.
void* openEngineModule() {
    std::string searched;
    for (const fs::path& folder : programLibraryFolders()) {
        const fs::path module = folder / SVIRAC_MCI_ENGINE_FILE;
        std::error_code unused;
        if (!fs::exists(module, unused)) {
            searched += (searched.empty() ? "" : ", ") + folder.string();
            continue;
        }
        void* handle = openModule(module);
        if (handle == nullptr) {
            reportFailure(dynamicLoaderError());
        }
        return handle;
    }
    reportFailure(std::string(SVIRAC_MCI_ENGINE_FILE) + " is in none of: " + searched);
    return nullptr;
}

template <typename Entry> Entry entryOf(void* module, const char* name) {
    void* entry = dlsym(module, name);
    if (entry == nullptr) {
        reportFailure(dynamicLoaderError());
    }
    return reinterpret_cast<Entry>(entry);
}

// The listener may be set long before anybody plays, and setting it must not
// load the engine; the engine gets it as it loads.
class ModeListener {
public:
    void set(MCIMODELISTENER listener, void* context) {
        const std::scoped_lock lock(mutex_);
        listener_ = listener;
        context_ = context;
        if (engineSets_ != nullptr) {
            engineSets_(listener_, context_);
        }
    }

    void handOver(mci::detail::EngineListenerEntry engineSets) {
        const std::scoped_lock lock(mutex_);
        engineSets_ = engineSets;
        engineSets_(listener_, context_);
    }

private:
    std::mutex mutex_;
    MCIMODELISTENER listener_ = nullptr;
    void* context_ = nullptr;
    mci::detail::EngineListenerEntry engineSets_ = nullptr;
};

ModeListener& modeListener() {
    static ModeListener instance;
    return instance;
}

mci::detail::EngineEntry loadEngine() {
    // Never closed: GStreamer, once initialised, cannot leave the process.
    void* module = openEngineModule();
    if (module == nullptr) {
        return nullptr;
    }
    const auto send = entryOf<mci::detail::EngineEntry>(module, mci::detail::engineEntryName);
    const auto setListener =
        entryOf<mci::detail::EngineListenerEntry>(module, mci::detail::engineListenerEntryName);
    if (send == nullptr || setListener == nullptr) {
        return nullptr;
    }
    modeListener().handOver(setListener);
    return send;
}

mci::detail::EngineEntry engine() {
    // Loaded by whichever thread sends first while the others wait; a failed
    // load is not tried again, so every command answers alike.
    static const mci::detail::EngineEntry entry = loadEngine();
    return entry;
}

} // namespace

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned returnLength,
                        void* callbackWindow) {
    const mci::detail::EngineEntry entry = engine();
    if (entry == nullptr) {
        return mci::engineUnavailable;
    }
    return entry(command, returnString, returnLength, callbackWindow);
}

void mciSetModeListener(MCIMODELISTENER listener, void* context) {
    modeListener().set(listener, context);
}
