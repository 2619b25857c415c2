// The command language of the service, parsed apart from its execution so
// that every spelling rule can be checked without opening a sound.
#pragma once

#include "mci/mci.h"

#include <string>
#include <string_view>

namespace mci::detail {

enum class Verb { open, play, stop, close, status };

enum class StatusItem { none, mode, position, length, title, artist, album };

struct Command {
    Verb verb = Verb::play;
    std::string alias;   // lower-cased, since aliases match regardless of case
    std::string element; // open only: the file path exactly as given
    StatusItem item = StatusItem::none;

    bool operator==(const Command&) const = default;
};

struct ParseResult {
    MCIERROR error = ok;
    Command command; // meaningful only when error is ok
};

// Words are separated by runs of blanks (spaces or tabs). In "open", the file
// is everything up to the last blank-delimited "alias" keyword, kept byte for
// byte except for one pair of enclosing double quotes.
ParseResult parseCommand(std::string_view text);

} // namespace mci::detail
