// Some of GStreamer's parsers (1.22) misread a damaged stream badly enough to
// crash the program. Their input is watched, and a stream that holds what a
// parser cannot read safely is refused as damaged before the parser sees it.
#pragma once

#include <cstdint>
#include <gst/gst.h>
#include <memory>
#include <span>
#include <string_view>

namespace mci::detail {

// Follows a byte stream as one parser would read it.
class ParserInputCheck {
public:
    ParserInputCheck() = default;
    virtual ~ParserInputCheck() = default;
    ParserInputCheck(const ParserInputCheck&) = delete;
    ParserInputCheck& operator=(const ParserInputCheck&) = delete;

    // False once the stream so far holds what the parser cannot read safely,
    // and from then on.
    virtual bool take(std::span<const std::uint8_t> bytes) = 0;
    // The stream starts again (a seek): what came before no longer counts.
    virtual void restart() = 0;
};

using MakeParserInputCheck = std::unique_ptr<ParserInputCheck> (*)();

// Which of a parser's ways of reading is watched: the stream pushed to it, or
// that and what it pulls from the file itself.
enum class ParserReading { pushed, pushedOrPulled };

// Puts a check in front of the input of element, when the factory that made
// it is the one named. A stream the check refuses is reported once, as the
// parser's own error for a damaged stream saying `why`, and no more of it
// reaches the parser.
void guardParserInput(GstElement* element, std::string_view factory, ParserReading reading,
                      MakeParserInputCheck make, const char* why);

} // namespace mci::detail
