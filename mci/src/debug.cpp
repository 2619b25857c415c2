#include "mci/src/debug.h"

#include <array>
#include <string>

GST_DEBUG_CATEGORY(svirac_mci_debug);

namespace mci::detail {

void initializeDebugCategory() {
    GST_DEBUG_CATEGORY_INIT(svirac_mci_debug, "svirac-mci", 0,
                            "Svirac's media service: chains chosen, verdicts, errors");
}

std::string textOf(MCIERROR code) {
    std::array<char, 128> text{};
    if (!mciGetErrorStringA(code, text.data(), text.size())) {
        return "unknown code";
    }
    return text.data();
}

} // namespace mci::detail
