/*
 * Splits the path when constructed: the base comes from the path, the extension and shown text
 * from the base, so the members must stay declared in that order.
 */
#include "mci/src/file_name.h"

#include "mci/gst/handles.h"

#include <utility>

namespace mci::detail {
namespace {

std::string afterLast(const std::string& text, char separator) {
    const auto at = text.find_last_of(separator);
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string extensionOf(const std::string& base) {
    // The last dot counts: "a.tar.gz" gives "gz", and "a." gives an empty extension.
    const auto dot = base.find_last_of('.');
    return dot == std::string::npos ? std::string{} : base.substr(dot + 1);
}

std::string displayed(const std::string& base) {
    const gsthandles::TextPtr shown(g_filename_display_name(base.c_str()));
    return shown.get();
}

} // namespace

FileName::FileName(std::string path)
    : path_(std::move(path)), base_(afterLast(path_, '/')), extension_(extensionOf(base_)),
      displayName_(displayed(base_)) {}

} // namespace mci::detail
