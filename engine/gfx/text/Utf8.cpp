/*
 * Decodes UTF-8 in one pass: the lead byte sets the length of a sequence and its first bits, and
 * each continuation byte adds six more. A sequence that breaks off or breaks the rules gives one
 * replacement character, and decoding resumes at the first byte that did not fit.
 */
#include "engine/gfx/text/Utf8.h"

namespace engine::gfx {

namespace {

// The valid range of the second byte depends on the lead byte; this is what rules out
// overlong forms, surrogates and values above U+10FFFF without decoding them first.
bool SecondByteValid(unsigned char lead, unsigned char second) {
    switch (lead) {
        // After 0xE0 a smaller byte would encode a value below 0x800, and after 0xED a larger one
        // a surrogate. 0xF0 and 0xF4 guard U+10000 and U+10FFFF likewise.
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

}  // namespace

DecodedText DecodeUtf8(std::string_view text) {
    DecodedText result;
    // Each code point uses at least one byte, so neither list has to grow.
    result.codePoints.reserve(text.size());
    result.byteOffsets.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto start = static_cast<std::uint32_t>(i);
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        }
        // Continuation bytes, 0xC0, 0xC1 and those above 0xF4 cannot start a sequence.
        if (length == 0) {
            result.codePoints.push_back(ReplacementCharacter);
            result.byteOffsets.push_back(start);
            ++i;
            continue;
        }
        std::size_t consumed = 1;
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            if (i + consumed >= text.size()) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + consumed]);
            const bool ok = k == 1 ? SecondByteValid(lead, next) : (next >= 0x80 && next <= 0xBF);
            if (!ok) {
                valid = false;
                break;
            }
            // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
            ++consumed;
        }
        result.codePoints.push_back(valid ? value : ReplacementCharacter);
        result.byteOffsets.push_back(start);
        // The offending byte is not counted: E2 82 41 gives one U+FFFD, then "A".
        i += consumed;
    }
    return result;
}

}  // namespace engine::gfx
