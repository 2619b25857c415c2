#include "mci/src/debug.h"

#include <array>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>

GST_DEBUG_CATEGORY(svirac_mci_debug);

namespace mci::detail {
namespace {

// GStreamer's libraries log under domains named "GStreamer" and
// "GStreamer-<library>"; its plugins mostly under none at all.
bool isGstreamersDomain(const char* domain) {
    return domain == nullptr || std::string_view(domain).starts_with("GStreamer");
}

// GLib's and GObject's own complaints are about whoever called them wrongly.
// Off the program's main thread, where its window runs, the engine and
// GStreamer's streaming threads are the callers.
bool isGlibsDomainOffTheMainThread(const char* domain) {
    return domain != nullptr && std::string_view(domain).starts_with("GLib") &&
           syscall(SYS_gettid) != getpid();
}

GstDebugLevel levelOf(GLogLevelFlags flags) {
    if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
        return GST_LEVEL_ERROR;
    }
    if ((flags & G_LOG_LEVEL_WARNING) != 0) {
        return GST_LEVEL_WARNING;
    }
    if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) {
        return GST_LEVEL_INFO;
    }
    return GST_LEVEL_DEBUG;
}

// What handled every other domain before, set once before any message.
GLogFunc& previousHandler() {
    static GLogFunc previous = g_log_default_handler;
    return previous;
}

void routeMessage(const gchar* domain, GLogLevelFlags flags, const gchar* message,
                  gpointer /*unused*/) {
    // A fatal message ends the program as soon as this returns: it is the
    // only word of why, so it goes where it always went too.
    const bool fatal = (flags & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR)) != 0;
    if (!fatal && (isGstreamersDomain(domain) || isGlibsDomainOffTheMainThread(domain))) {
        GST_CAT_LEVEL_LOG(svirac_mci_debug, levelOf(flags), nullptr, "%s: %s",
                          domain == nullptr ? "(plugin)" : domain, message);
        return;
    }
    previousHandler()(domain, flags, message, nullptr);
}

} // namespace

void initializeDebugCategory() {
    GST_DEBUG_CATEGORY_INIT(svirac_mci_debug, "svirac-mci", 0,
                            "Svirac's media service: chains chosen, verdicts, errors");
    // GLib writes what it is given on the terminal the program was started
    // from, which is not where a sound player's user looks, nor the service's
    // way of telling what went wrong: its verdicts are.
    GLogFunc& previous = previousHandler();
    if (GLogFunc replaced = g_log_set_default_handler(routeMessage, nullptr); replaced != nullptr) {
        previous = replaced;
    }
}

std::string textOf(MCIERROR code) {
    std::array<char, 128> text{};
    if (!mciGetErrorStringA(code, text.data(), text.size())) {
        return "unknown code";
    }
    return text.data();
}

} // namespace mci::detail
