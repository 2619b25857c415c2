#include "mci/src/plugin_registry.h"

#include "mci/gst/handles.h"
#include "mci/src/debug.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gst/gst.h>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace mci::detail {
namespace {

namespace fs = std::filesystem;
using gsthandles::ObjectUnref;

// The sources, converters and outputs of every chain, the demuxers, parsers
// and decoders of the formats that need no codec plugin, the typefinders
// that tell content whose first bytes no chain knows, and decodebin, which
// looks first with these.
constexpr std::array<std::string_view, 17> corePlugins{
    "coreelements", "audioconvert", "audioresample", "pulseaudio",        "pipewire", "alsa",
    "id3demux",     "audioparsers", "mpg123",        "wavparse",          "flac",     "ogg",
    "vorbis",       "opus",         "aiff",          "typefindfunctions", "playback",
};

// MP4 and ASF, and the decoders of AAC and WMA. The last alone holds some 700
// features, so these are read only for a chain that uses one of them.
constexpr std::array<std::string_view, 3> codecPlugins{"isomp4", "asf", "libav"};
constexpr std::array<std::string_view, 4> codecElements{"qtdemux", "asfdemux", "avdec_aac",
                                                        "avdec_wmav2"};

// A person who set any of these wants GStreamer's own choice of plugins.
constexpr std::array<const char*, 6> registrySettings{
    "GST_REGISTRY",        "GST_REGISTRY_1_0",       "GST_PLUGIN_PATH",
    "GST_PLUGIN_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0",
};

enum class Known { corePlugins, withCodecs, everything };

struct RegistryState {
    std::mutex mutex;
    Known known = Known::everything;
};

RegistryState& registryState() {
    static RegistryState state;
    return state;
}

// Where freedesktop.org's base-directory rules put a user's cache: an absolute
// XDG_CACHE_HOME, or else ~/.cache. A relative one is to be ignored (it
// would put the cache wherever the player happened to start); GLib takes it
// as it is.
fs::path userCacheFolder() {
    const char* chosen = g_getenv("XDG_CACHE_HOME");
    if (chosen != nullptr && fs::path(chosen).is_absolute()) {
        return chosen;
    }
    return fs::path(g_get_home_dir()) / ".cache";
}

fs::path cacheFolder() {
    return userCacheFolder() / "svirac" / "gstreamer-1.0";
}

// GStreamer keeps its own registry, when it chooses the plugins, in GLib's
// idea of the cache folder.
void ignoreRelativeCacheSetting() {
    const char* chosen = g_getenv("XDG_CACHE_HOME");
    if (chosen != nullptr && !fs::path(chosen).is_absolute()) {
        g_unsetenv("XDG_CACHE_HOME");
    }
}

// A registry of one of the engine's sets is some hundreds of kilobytes. One
// far larger was left by a disk that filled up while it was written (a valid
// start, then zeros): GStreamer would read all of it, a gigabyte for half a
// minute, before finding it useless and building a new one.
// Returns the size of what it threw away, or 0.
std::uintmax_t discardIfDamaged(const fs::path& registry) {
    constexpr std::uintmax_t largestSoundRegistry = std::uintmax_t{16} << 20U;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(registry, error);
    if (error || size <= largestSoundRegistry) {
        return 0;
    }
    fs::remove(registry, error);
    return size;
}

// A folder of links to the installed plugins of the set, so that GStreamer
// scans only those. False when the folder cannot be made.
bool linkPlugins(const fs::path& folder, std::span<const std::string_view> plugins) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return false;
    }
    for (const std::string_view plugin : plugins) {
        const std::string file = "libgst" + std::string(plugin) + "." G_MODULE_SUFFIX;
        const fs::path installed = fs::path(SVIRAC_GST_PLUGIN_DIR) / file;
        const fs::path link = folder / file;
        if (!fs::exists(installed, error) || fs::read_symlink(link, error) == installed) {
            continue;
        }
        // Another player may be making the same link at the same moment.
        const fs::path fresh = folder / (file + ".new" + std::to_string(getpid()));
        fs::create_symlink(installed, fresh, error);
        fs::rename(fresh, link, error);
        if (error) {
            fs::remove(fresh, error);
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> elementsOf(std::string_view chain) {
    std::vector<std::string_view> names;
    while (!chain.empty()) {
        const auto bang = chain.find('!');
        std::string_view part = chain.substr(0, bang);
        chain = bang == std::string_view::npos ? std::string_view{} : chain.substr(bang + 1);
        const auto first = part.find_first_not_of(' ');
        if (first == std::string_view::npos) {
            continue;
        }
        part = part.substr(first);
        names.push_back(part.substr(0, part.find(' ')));
    }
    return names;
}

bool knowsElement(std::string_view name) {
    const std::string element(name);
    const std::unique_ptr<GstPluginFeature, ObjectUnref> feature(
        gst_registry_find_feature(gst_registry_get(), element.c_str(), GST_TYPE_ELEMENT_FACTORY));
    return feature != nullptr;
}

bool needsCodecs(std::string_view chain) {
    return std::ranges::any_of(elementsOf(chain), [](std::string_view element) {
        return std::ranges::find(codecElements, element) != codecElements.end();
    });
}

// The plugins GStreamer starts with, as its variables name them, or nothing
// to let it read every plugin.
std::optional<std::string> startingPluginPath(std::optional<std::string_view> chain) {
    if (std::ranges::any_of(registrySettings,
                            [](const char* name) { return g_getenv(name) != nullptr; })) {
        return std::nullopt;
    }
    if (!chain) {
        return std::nullopt;
    }
    const fs::path root = cacheFolder();
    if (!linkPlugins(root / "core", corePlugins)) {
        return std::nullopt;
    }
    std::string path = (root / "core").string();
    if (needsCodecs(*chain)) {
        if (!linkPlugins(root / "codecs", codecPlugins)) {
            return std::nullopt;
        }
        path += G_SEARCHPATH_SEPARATOR_S + (root / "codecs").string();
    }
    return path;
}

// Some 260 plugins, each loaded by GStreamer's scanner: the better part of a
// second, and several on a busy machine, at every start that needs them.
bool readEveryPluginLocked(RegistryState& state) {
    if (state.known == Known::everything) {
        return false;
    }
    gst_registry_scan_path(gst_registry_get(), SVIRAC_GST_PLUGIN_DIR);
    state.known = Known::everything;
    GST_CAT_INFO(svirac_mci_debug, "plugins: every installed one read in");
    return true;
}

} // namespace

void initializeGstreamerFor(std::optional<std::string_view> firstChain) {
    static std::once_flag once;
    std::call_once(once, [firstChain] {
        // Started already by the program itself, as it chose.
        const auto pluginPath =
            gst_is_initialized() != FALSE ? std::nullopt : startingPluginPath(firstChain);
        auto& state = registryState();
        std::uintmax_t discarded = 0;
        if (pluginPath) {
            // A registry of its own for each set, beside the links: GStreamer
            // rebuilds it by itself when an installed plugin changes.
            const bool withCodecs = pluginPath->find("codecs") != std::string::npos;
            const fs::path registry =
                cacheFolder() / (withCodecs ? "registry-codecs.bin" : "registry-core.bin");
            discarded = discardIfDamaged(registry);
            g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
            g_setenv("GST_PLUGIN_PATH_1_0", pluginPath->c_str(), TRUE);
            g_setenv("GST_REGISTRY_1_0", registry.c_str(), TRUE);
            state.known = withCodecs ? Known::withCodecs : Known::corePlugins;
        }
        if (gst_is_initialized() == FALSE) {
            ignoreRelativeCacheSetting();
        }
        gst_init(nullptr, nullptr);
        initializeDebugCategory();
        if (discarded != 0) {
            GST_CAT_INFO(svirac_mci_debug,
                         "plugins: a damaged registry of %ju bytes thrown away and built anew",
                         discarded);
        }
        GST_CAT_INFO(svirac_mci_debug, "plugins: %s",
                     pluginPath ? pluginPath->c_str() : "every installed one");
    });
}

void loadPluginsFor(std::string_view chain) {
    auto& state = registryState();
    const std::scoped_lock lock(state.mutex);
    const auto allKnown = [&chain] { return std::ranges::all_of(elementsOf(chain), knowsElement); };
    if (state.known == Known::everything || allKnown()) {
        return;
    }
    if (state.known == Known::corePlugins && needsCodecs(chain) &&
        linkPlugins(cacheFolder() / "codecs", codecPlugins)) {
        gst_registry_scan_path(gst_registry_get(), (cacheFolder() / "codecs").c_str());
        state.known = Known::withCodecs;
        GST_CAT_INFO(svirac_mci_debug, "plugins: the codec plugins read in");
        if (allKnown()) {
            return;
        }
    }
    readEveryPluginLocked(state);
}

bool readEveryPlugin() {
    auto& state = registryState();
    const std::scoped_lock lock(state.mutex);
    return readEveryPluginLocked(state);
}

} // namespace mci::detail
