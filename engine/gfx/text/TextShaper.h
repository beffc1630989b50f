#pragma once

#include "engine/gfx/text/FontStyle.h"
#include "engine/gfx/text/ShapedText.h"
#include "engine/gfx/text/TextSettings.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine::gfx {

class FontLibrary;

// Turns UTF-8 text into shaped paragraphs: hard line breaks split paragraphs, FriBidi
// resolves embedding levels, each character gets the style's face or, when that lacks it, a
// fallback face from the font library, and runs of one level, script and face are shaped by
// HarfBuzz with their script, direction and language set explicitly. ICU's break iterators
// mark where lines may break (UAX #14) and where graphemes end (UAX #29). Results are in ems, so one shaping serves
// every font size; they are cached by (text, style, direction), least recently used dropped
// first. Main thread only.
class TextShaper {
public:
    // A few screens of labels: a long listing scrolled through shapes thousands of texts, and
    // each shaped description holds several kilobytes.
    static constexpr std::size_t DefaultCapacity = 512;

    explicit TextShaper(FontLibrary& fonts, std::size_t capacity = DefaultCapacity);
    ~TextShaper();

    // The reference stays valid until the next call to Shape().
    const ShapedText& Shape(std::string_view text, FontStyle style, TextDirection direction = TextDirection::Auto);

    std::size_t CachedCount() const { return _entries.size(); }
    void ClearCache();

private:
    struct Entry {
        std::uint8_t tag;
        std::string text;
        ShapedText shaped;
    };
    struct KeyView {
        std::uint8_t tag;
        std::string_view text;
        bool operator==(const KeyView&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const KeyView& key) const;
    };

    ShapedText ShapeUncached(std::string_view text, FontStyle style, TextDirection direction);

    struct Breaks;

    FontLibrary& _fonts;
    std::unique_ptr<Breaks> _breaks;
    std::size_t _capacity;
    std::list<Entry> _entries;
    std::unordered_map<KeyView, std::list<Entry>::iterator, KeyHash> _index;
};

}  // namespace engine::gfx
