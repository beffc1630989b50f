// The catalogue reader: any bytes either give a catalogue or a one-line std::runtime_error.
// A catalogue read is valid JSON (unless the reader mended it: invalid UTF-8 or an unpaired
// surrogate escape read as U+FFFD, or an entry nested past the limit skipped unread), and
// writing it out and reading that back gives it again.

#include "app/catalogue/JsonImgStruct.h"
#include "fuzz/Finding.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void CheckRoundTrip(const JsonImgStruct::Content& content, int indent) {
    std::string written;
    try {
        written = content.Serialize(indent);
    } catch (const std::exception& error) {
        fuzz::Finding("a catalogue that was read cannot be written", error.what());
    }
    try {
        if (!(JsonImgStruct::Content::Parse(written) == content))
            fuzz::Finding("reading the written catalogue gives another catalogue", written);
    } catch (const std::exception& error) {
        fuzz::Finding("the written catalogue cannot be read back", error.what());
    }
}

// A \uD800-\uDFFF escape: nlohmann's reader refuses an unpaired one, which the catalogue
// reader reads as U+FFFD.
bool HasSurrogateEscape(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1))
        if (at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
            std::string_view("89abcdefABCDEF").find(text[at + 3]) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<JsonImgStruct::Content> content;
    bool mended = false;
    try {
        content = JsonImgStruct::Content::Parse(text, [&](const std::string& warning) {
            if (warning.find("U+FFFD") != std::string::npos || warning.find("nested more than") != std::string::npos)
                mended = true;
        });
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        fuzz::Require(message.starts_with("catalogue: "), "the message does not say it is about the catalogue");
        fuzz::Require(fuzz::IsOneLine(message), "the message is not one line");
        // Two JSON readers must agree on what is JSON. nlohmann's has no depth limit, but the
        // reader says so separately when nesting is what it refuses; and nlohmann's stops at a
        // NUL byte outside a string as at the end of the text, so it cannot judge such text.
        const bool nlohmannCanJudge = text.find('\0') == std::string_view::npos;
        if (message.starts_with("catalogue: invalid JSON") && nlohmannCanJudge && nlohmann::json::accept(text))
            fuzz::Finding("the catalogue reader calls valid JSON invalid", message);
        return 0;
    }
    if (!mended && !HasSurrogateEscape(text) && !nlohmann::json::accept(text))
        fuzz::Finding("the catalogue reader accepted text that is not JSON");
    CheckRoundTrip(*content, -1);
    CheckRoundTrip(*content, 2);
    return 0;
}
