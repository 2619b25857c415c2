// The name of an opened sound file, taken apart once: its format is guessed
// from the extension, the typefinders are told the extension, and the sound
// server shows the file's name to whoever looks at the streams.
#pragma once

#include <string>

namespace mci::detail {

class FileName {
public:
    // The path of a file that opened as a regular file, so it ends in a name.
    explicit FileName(std::string path);

    const std::string& path() const { return path_; }
    // The last part of the path.
    const std::string& base() const { return base_; }
    // What follows the base's last dot, as the name spells it: GStreamer's
    // typefinders compare it exactly, the engine's own table in any case.
    // Empty without a dot.
    const std::string& extension() const { return extension_; }
    // The base as text, for a sound server to show: bytes that are not UTF-8
    // are shown as GLib shows them.
    const std::string& displayName() const { return displayName_; }

private:
    std::string path_;
    std::string base_;
    std::string extension_;
    std::string displayName_;
};

} // namespace mci::detail
