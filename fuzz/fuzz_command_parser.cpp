// The command parser on arbitrary bytes: it must never crash, and whatever it
// accepts must be a command the service can act on and that reads the same
// when spelled out again.
#include "fuzz/fuzz_support.h"
#include "mci/src/command.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using fuzz::require;
using mci::detail::Command;
using mci::detail::parseCommand;
using mci::detail::StatusItem;
using mci::detail::Verb;

// Changes only A to Z, byte by byte, so non-ASCII bytes and the length stay the same whatever the
// locale.
std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

std::string_view verbName(Verb verb) {
    switch (verb) {
    case Verb::open:
        return "open";
    case Verb::play:
        return "play";
    case Verb::stop:
        return "stop";
    case Verb::close:
        return "close";
    case Verb::status:
        // Leaves the switch for the shared return, so the function returns a name on every path;
        // with no default, compilers can warn about a verb that is not handled.
        break;
    }
    return "status";
}

std::string_view itemName(StatusItem item) {
    switch (item) {
    case StatusItem::mode:
        return "mode";
    case StatusItem::position:
        return "position";
    case StatusItem::length:
        return "length";
    case StatusItem::title:
        return "title";
    case StatusItem::artist:
        return "artist";
    case StatusItem::album:
        return "album";
    case StatusItem::none:
        break;
    }
    return "";
}

// The plainest spelling of a command: single blanks, the file quoted.
std::string spelledOut(const Command& command) {
    std::string text(verbName(command.verb));
    if (command.verb == Verb::open) {
        // The quotes keep a file name with blanks in one piece: element "a b.mp3" with alias song
        // gives open "a b.mp3" alias song.
        text.append(" \"").append(command.element).append("\" alias");
    }
    text.append(" ").append(command.alias);
    if (command.verb == Verb::status) {
        text.append(" ").append(itemName(command.item));
    }
    return text;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Checks the fields one by one before the round trip, so a broken field is reported by its own
// message and not as a failed reparse.
void checkAccepted(std::string_view input, const Command& command) {
    require(!command.alias.empty(), "an accepted command names an alias");
    require(std::ranges::none_of(command.alias, isBlank), "an alias is one word");
    require(command.alias == asciiLowered(command.alias), "an alias is lower-cased");
    // The alias is already lower-cased, so the input must be too: song would not be found in an
    // input that spells it Song.
    require(asciiLowered(input).find(command.alias) != std::string::npos,
            "the alias comes from the input");
    if (command.verb == Verb::open) {
        require(!command.element.empty(), "an open names a file");
        // Compared with the raw input, unlike the alias, because Linux file names are
        // case-sensitive and any changed byte would name another file.
        require(input.find(command.element) != std::string_view::npos,
                "the file of an open is a piece of the input, byte for byte");
    } else {
        require(command.element.empty(), "only an open names a file");
    }
    // Comparing the two truth values checks both directions: a status without an item fails, and
    // so does a play with one.
    require((command.verb == Verb::status) == (command.item != StatusItem::none),
            "exactly a status asks for an item");

    // Compares whole commands, so a field lost or altered by the second parse fails even if that
    // parse reports ok.
    const auto again = parseCommand(spelledOut(command));
    require(again.error == mci::ok && again.command == command,
            "the command spelled out again parses to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as text
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The view carries its length, so empty input and embedded zero bytes reach the parser as they
    // are.
    const auto result = parseCommand(input);
    if (result.error == mci::ok) {
        checkAccepted(input, result.command);
    } else {
        // Any error code other than these two fails the run, so a new kind of refusal must be
        // added here.
        require(result.error == mci::unrecognizedCommand || result.error == mci::missingArgument,
                "a refused command is unrecognized or lacks a part");
    }
    return 0;
}
