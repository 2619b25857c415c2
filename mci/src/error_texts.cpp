/*
 * Turns an error code into its English sentence for the caller of mciGetErrorStringA. The code is
 * looked up in a constant table, and the text found is cut to the caller's buffer and terminated
 * there. Nothing is allocated and no state is kept between calls.
 */
#include "mci/mci.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The array's size is written by hand: a row beyond it does not compile, while a size too large
// leaves zeroed rows with empty texts.
struct ErrorText {
    MCIERROR code;
    std::string_view text;
};

// Every text stays below 128 bytes with its terminator, so a caller's buffer
// of that size always holds one whole.
constexpr std::array<ErrorText, 19> errorTexts{{
    {mci::ok, "The command succeeded."},
    {mci::unrecognizedCommand, "The command was not understood."},
    {mci::missingArgument, "The command lacks a required part, such as a file name or an alias."},
    {mci::unknownDevice, "No sound is open under that name."},
    {mci::aliasInUse, "That alias is already in use by another open sound."},
    {mci::fileNotFound, "The file cannot be found."},
    {mci::notAFile, "The name is not a regular file; it may be a folder or a device."},
    {mci::accessDenied, "The file cannot be read: permission denied."},
    {mci::unrecognizedType, "The file does not hold a sound format that can be recognized."},
    {mci::missingDecoder, "The sound format is recognized, but no decoder for it is installed."},
    {mci::damagedFile, "The file is damaged, empty, or not the kind of sound file its name says."},
    {mci::noAudioOutput, "No sound output is available: no sound server or sound card answered."},
    {mci::openTimedOut, "The file took too long to open."},
    {mci::returnBufferTooSmall, "The reply does not fit in the buffer given for it."},
    {mci::internalError, "An internal error occurred in the media service."},
    {mci::engineUnavailable,
     "The sound engine could not be loaded; the program may be installed incompletely."},
    {mci::symlinkLoop, "The name leads round a loop of symbolic links, so no file can be reached."},
    {mci::deviceNotAnswering,
     "The sound stopped answering: its disk, network share or sound output did not respond."},
    {mci::noSound, "The file holds no sound to play: it has no samples, or declares a format no "
                   "decoder can play."},
}};

// Searches from the front, so the first of two rows with one code would win. The view returned
// points into a string literal and stays valid.
std::optional<std::string_view> textOf(MCIERROR code) {
    const auto* found = std::ranges::find_if(
        errorTexts, [code](const ErrorText& entry) { return entry.code == code; });
    if (found == errorTexts.end()) {
        return std::nullopt;
    }
    return found->text;
}

} // namespace

bool mciGetErrorStringA(MCIERROR code, char* buffer, unsigned length) {
    const auto text = textOf(code);
    // A code without a row leaves the buffer untouched.
    if (!text) {
        return false;
    }
    // Still true, since the code is known; returning here also keeps length - 1 from wrapping
    // round at zero.
    if (buffer == nullptr || length == 0) {
        return true;
    }
    // One byte is kept for the terminator: with length 10, the 22 bytes of "The command
    // succeeded." become "The comma", and the result is still true.
    const std::size_t copied = std::min<std::size_t>(text->size(), length - 1);
    std::memcpy(buffer, text->data(), copied);
    buffer[copied] = '\0';
    return true;
}
