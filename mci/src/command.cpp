/*
 * Turns the text of one command into a Command, or into the error code that says why it cannot.
 * parseCommand trims the text, matches its first word and hands the remainder to the parser for
 * that verb, which takes its words from the front; only open searches from the back. A word that
 * is lacking gives missingArgument, a surplus or unknown one unrecognizedCommand. The helpers pass
 * views into the caller's text, and the finished Command owns copies.
 */
#include "mci/src/command.h"

#include "mci/src/ascii_case.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mci::detail {
namespace {

constexpr std::string_view aliasKeyword = "alias";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Text of nothing but blanks gives an empty view, since substr accepts a position equal to the
// size.
std::string_view skipBlanks(std::string_view text) {
    const auto* first = std::ranges::find_if_not(text, isBlank);
    return text.substr(static_cast<std::size_t>(first - text.begin()));
}

std::string_view trimBlanks(std::string_view text) {
    text = skipBlanks(text);
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

struct Split {
    std::string_view word;
    std::string_view rest; // starts at the blank after the word, or is empty
};

// Leading blanks are dropped, so a rest can be split again as it is: " bgm  mode" gives "bgm" and
// "  mode". An empty word means that no word was left.
Split splitWord(std::string_view text) {
    text = skipBlanks(text);
    const auto* end = std::ranges::find_if(text, isBlank);
    const auto length = static_cast<std::size_t>(end - text.begin());
    return {text.substr(0, length), text.substr(length)};
}

ParseResult failure(MCIERROR error) {
    return {error, {}};
}

ParseResult success(Command command) {
    return {ok, std::move(command)};
}

// Position of the blank in front of the last " alias " (any case, any blank),
// so that a path holding that word still opens whole.
std::optional<std::size_t> findLastAliasKeyword(std::string_view text) {
    const std::size_t span = aliasKeyword.size() + 2;
    if (text.size() < span) {
        return std::nullopt;
    }
    // Runs from the last place where the keyword and its two blanks fit down to 0; the test comes
    // before the decrement, so the unsigned index stops there. In "a.mp3 alias bgm" (15
    // characters, span 7) it starts at 8 and matches at 5.
    for (std::size_t at = text.size() - span + 1; at-- > 0;) {
        if (isBlank(text[at]) && isBlank(text[at + span - 1]) &&
            equalsIgnoringCase(text.substr(at + 1, aliasKeyword.size()), aliasKeyword)) {
            return at;
        }
    }
    return std::nullopt;
}

std::string_view unquoted(std::string_view element) {
    // The size test keeps a lone quote from counting as both ends, which would make size() - 2
    // wrap.
    if (element.size() >= 2 && element.front() == '"' && element.back() == '"') {
        return element.substr(1, element.size() - 2);
    }
    return element;
}

ParseResult parseOpen(std::string_view arguments) {
    arguments = skipBlanks(arguments);
    const auto aliasAt = findLastAliasKeyword(arguments);
    if (!aliasAt) {
        return failure(missingArgument);
    }
    const std::string_view element = unquoted(arguments.substr(0, *aliasAt));
    // The name needs no test for being empty: the match includes a blank after the keyword, and
    // parseCommand trimmed the end, so a word must follow.
    const auto [name, rest] = splitWord(arguments.substr(*aliasAt + aliasKeyword.size() + 1));
    // The arguments start with a non-blank, so only a pair of quotes with nothing between them
    // gets here.
    if (element.empty()) {
        return failure(missingArgument);
    }
    if (!skipBlanks(rest).empty()) {
        return failure(unrecognizedCommand);
    }
    return success({Verb::open, asciiLowerCase(name), std::string(element), StatusItem::none});
}

ParseResult parseAliasOnly(Verb verb, std::string_view arguments) {
    const auto [name, rest] = splitWord(arguments);
    if (name.empty()) {
        return failure(missingArgument);
    }
    if (!skipBlanks(rest).empty()) {
        return failure(unrecognizedCommand);
    }
    return success({verb, asciiLowerCase(name), {}, StatusItem::none});
}

std::optional<StatusItem> statusItemNamed(std::string_view word) {
    constexpr std::array<std::pair<std::string_view, StatusItem>, 6> items{{
        {"mode", StatusItem::mode},
        {"position", StatusItem::position},
        {"length", StatusItem::length},
        {"title", StatusItem::title},
        {"artist", StatusItem::artist},
        {"album", StatusItem::album},
    }};
    for (const auto& [name, item] : items) {
        if (equalsIgnoringCase(word, name)) {
            return item;
        }
    }
    return std::nullopt;
}

ParseResult parseStatus(std::string_view arguments) {
    const auto [name, afterName] = splitWord(arguments);
    const auto [itemWord, rest] = splitWord(afterName);
    // Tested before the item is looked up, so "status bgm" is a missing argument and "status bgm
    // size" an unrecognized command.
    if (name.empty() || itemWord.empty()) {
        return failure(missingArgument);
    }
    const auto item = statusItemNamed(itemWord);
    if (!item || !skipBlanks(rest).empty()) {
        return failure(unrecognizedCommand);
    }
    return success({Verb::status, asciiLowerCase(name), {}, *item});
}

} // namespace

ParseResult parseCommand(std::string_view text) {
    // Blank text gives an empty verb, which matches nothing below and ends as unrecognizedCommand.
    const auto [verb, arguments] = splitWord(trimBlanks(text));
    if (equalsIgnoringCase(verb, "open")) {
        return parseOpen(arguments);
    }
    if (equalsIgnoringCase(verb, "status")) {
        return parseStatus(arguments);
    }
    constexpr std::array<std::pair<std::string_view, Verb>, 3> aliasOnlyVerbs{{
        {"play", Verb::play},
        {"stop", Verb::stop},
        {"close", Verb::close},
    }};
    for (const auto& [name, value] : aliasOnlyVerbs) {
        if (equalsIgnoringCase(verb, name)) {
            return parseAliasOnly(value, arguments);
        }
    }
    return failure(unrecognizedCommand);
}

} // namespace mci::detail
