// mciGetErrorStringA with any code and any buffer length. The input is text:
// the code and the length in decimal, separated by a blank. The buffer is
// allocated with exactly that length, so AddressSanitizer sees any byte
// written past it.
#include "fuzz/fuzz_support.h"
#include "mci/mci.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

using fuzz::require;

constexpr unsigned maxLength = 1024;
constexpr char untouched = '\x5a';
// The texts promise to fit a buffer of this size whole.
constexpr std::size_t wholeTextBuffer = 128;

struct Request {
    MCIERROR code = 0;
    unsigned length = 0;
};

std::optional<unsigned long long> numberAt(std::string_view& text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

std::optional<Request> requestFrom(std::string_view text) {
    const auto code = numberAt(text);
    if (!code || *code > UINT32_MAX || !text.starts_with(' ')) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    const auto length = numberAt(text);
    if (!length || *length > maxLength || !text.empty()) {
        return std::nullopt;
    }
    return Request{static_cast<MCIERROR>(*code), static_cast<unsigned>(*length)};
}

void checkExactBuffer(const Request& request, bool known, std::string_view whole) {
    auto buffer = std::make_unique<char[]>(request.length);
    std::fill_n(buffer.get(), request.length, untouched);
    require(mciGetErrorStringA(request.code, buffer.get(), request.length) == known,
            "a code is known whatever the buffer");
    if (!known) {
        require(std::all_of(buffer.get(), buffer.get() + request.length,
                            [](char c) { return c == untouched; }),
                "nothing is written for an unknown code");
        return;
    }
    if (request.length == 0) {
        return;
    }
    const std::size_t kept = std::min<std::size_t>(whole.size(), request.length - 1);
    require(std::string_view(buffer.get(), kept) == whole.substr(0, kept) && buffer[kept] == '\0',
            "a short buffer holds the start of the text, terminated");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as text
    const auto request = requestFrom(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!request) {
        return -1; // not an input of this target: keep it out of the corpus
    }
    const bool known = mciGetErrorStringA(request->code, nullptr, 0);

    std::array<char, 2 * wholeTextBuffer> large{};
    require(mciGetErrorStringA(request->code, large.data(), large.size()) == known,
            "a null buffer and a large one know the same codes");
    const std::string_view whole(large.data());
    if (known) {
        require(whole.size() < wholeTextBuffer && !whole.empty(),
                "every text is there and fits a buffer of 128 bytes");
    }

    char tiny = untouched;
    require(mciGetErrorStringA(request->code, &tiny, 0) == known && tiny == untouched,
            "a zero length means no byte is written");

    checkExactBuffer(*request, known, whole);
    return 0;
}
