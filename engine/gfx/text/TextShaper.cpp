/*
 * Splits text at hard breaks into paragraphs and shapes each one into glyphs, clusters and runs,
 * keeping results in a least-recently-used cache. On a miss the text is decoded, and for each
 * paragraph the break positions are found first, then bidi levels, scripts and faces per
 * character; a run ends where one of these three changes. The per-character arrays share one
 * index, the position in the paragraph, which ties HarfBuzz's clusters back to bytes and break
 * flags. The cache index holds views into strings owned by the entry list, so the order in which
 * the two are changed matters.
 */
#include "engine/gfx/text/TextShaper.h"

#include "engine/gfx/text/Font.h"
#include "engine/gfx/text/FontLibrary.h"
#include "engine/gfx/text/Utf8.h"

#include <fribidi.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace engine::gfx {

namespace {

// Tested on the decoded characters before Normalise, which would turn line feeds, carriage returns
// and U+0085 into spaces. Vertical tab and form feed are not listed, so they become spaces inside
// a paragraph.
bool IsHardBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Spaces a line may break after; no-break spaces are left out on purpose.
bool IsBreakingSpace(char32_t c) {
    // U+2007 is cut out of the range because it is a no-break space; U+00A0 and U+202F lie outside
    // the tests. Tabs match too, since Normalise has made them plain spaces by then.
    return c == U' ' || c == 0x1680 || (c >= 0x2000 && c <= 0x200B && c != 0x2007) || c == 0x205F || c == 0x3000;
}

// Used only when ICU cannot find line breaks. U+2011, the non-breaking hyphen, is left out.
bool IsHyphen(char32_t c) { return c == U'-' || c == 0x2010 || c == 0x2013; }

// Control characters have no glyph in the font; showing them as spaces keeps tabs readable
// and keeps stray control bytes from drawing boxes.
char32_t Normalise(char32_t c) {
    // One character in gives one character out, which keeps the characters in step with their byte
    // offsets. The upper range stops before U+00A0, so a no-break space stays what it is.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return U' ';
    return c;
}

// Scripts that tell HarfBuzz nothing about how to shape; ResolveScripts replaces them with a
// neighbour's script.
bool IsUnresolvedScript(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The text's real language is unknown here, so one is picked per script; fonts may choose
// localised letter forms by it. Every Cyrillic run is shaped as Russian, for example, and a script
// without a case, such as Han, as "und".
hb_language_t LanguageFor(hb_script_t script) {
    const char* tag = "und";
    switch (script) {
        case HB_SCRIPT_LATIN:
            tag = "en";
            break;
        case HB_SCRIPT_ARABIC:
            tag = "ar";
            break;
        case HB_SCRIPT_HEBREW:
            tag = "he";
            break;
        case HB_SCRIPT_CYRILLIC:
            tag = "ru";
            break;
        case HB_SCRIPT_GREEK:
            tag = "el";
            break;
        case HB_SCRIPT_ARMENIAN:
            tag = "hy";
            break;
        case HB_SCRIPT_GEORGIAN:
            tag = "ka";
            break;
        case HB_SCRIPT_HIRAGANA:
        case HB_SCRIPT_KATAKANA:
            tag = "ja";
            break;
        case HB_SCRIPT_HANGUL:
            tag = "ko";
            break;
        case HB_SCRIPT_THAI:
            tag = "th";
            break;
        case HB_SCRIPT_DEVANAGARI:
            tag = "hi";
            break;
        default:
            break;
    }
    return hb_language_from_string(tag, -1);
}

// Characters that belong to the face of the character before them: marks, joiners, variation
// selectors and emoji modifiers and tags, which only mean something together with their base.
bool JoinsPrevious(char32_t c) {
    // The general category alone would miss some of these: U+200D and the tags are format
    // characters and the skin tones are modifier symbols, not marks.
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
        (c >= 0xE0020 && c <= 0xE007F))
        return true;
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Characters shown as colour emoji: those Unicode presents so by default, unless a text
// presentation selector follows, and any followed by the emoji presentation selector.
bool IsEmoji(const std::vector<std::uint32_t>& chars, std::size_t k) {
    // The selector after a character outranks its default. U+2764 alone is text, but followed by
    // U+FE0F it is emoji; a digit followed by U+FE0F counts as emoji too, which suits keycap
    // sequences.
    if (k + 1 < chars.size() && chars[k + 1] == 0xFE0E) return false;
    if (k + 1 < chars.size() && chars[k + 1] == 0xFE0F) return true;
    // The plain emoji property would not do here, because it also holds for digits and the number
    // sign.
    return u_hasBinaryProperty(static_cast<UChar32>(chars[k]), UCHAR_EMOJI_PRESENTATION);
}

struct BufferDeleter {
    void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using BufferPointer = std::unique_ptr<hb_buffer_t, BufferDeleter>;

// Shapes the paragraphs of one text, one Shape call each in reading order, and appends to a shared
// result. Glyph indices count through the whole text, while cluster and run indices start again at
// 0 in each paragraph.
class ParagraphShaper {
public:
    ParagraphShaper(FontLibrary& fonts, FontStyle style, hb_buffer_t* buffer, ShapedText& out)
        : _fonts(fonts), _style(style), _buffer(buffer), _out(out) {}

    // `lineBreakAfter` and `graphemeEnd` hold, for each character, whether a line may break
    // after it and whether a grapheme ends with it.
    void Shape(const std::vector<std::uint32_t>& chars, const std::vector<std::uint32_t>& offsets,
               TextDirection direction, const std::vector<bool>& lineBreakAfter, const std::vector<bool>& graphemeEnd) {
        ShapedParagraph paragraph;
        const auto length = static_cast<int>(chars.size());
        // A blank line still needs an entry, so it yields a paragraph without runs or clusters.
        // With no characters to judge by, automatic direction counts as left to right.
        if (length == 0) {
            paragraph.rightToLeft = direction == TextDirection::RightToLeft;
            _out.paragraphs.push_back(std::move(paragraph));
            return;
        }

        // Levels come first because ResolveScripts compares them; this call also sets the
        // paragraph's direction.
        const std::vector<FriBidiLevel> levels = ResolveLevels(chars, direction, paragraph.rightToLeft);
        const std::vector<hb_script_t> scripts = ResolveScripts(chars, levels);
        const std::vector<Font*> faces = ResolveFaces(chars);

        // Character range of each cluster, kept only while the paragraph is built.
        std::vector<std::pair<int, int>> ranges;
        int runStart = 0;
        // The loop goes one step past the last character so that the final run is flushed as well.
        // With levels 0, 0, 1 and one script and face, k = 2 closes the run [0, 2) and k = 3
        // closes [2, 3).
        for (int k = 1; k <= length; ++k) {
            if (k < length && levels[k] == levels[runStart] && scripts[k] == scripts[runStart] &&
                faces[k] == faces[runStart])
                continue;
            // Runs are stored in reading order, each with its level, so putting them in visual
            // order is left to whoever lays out a line.
            ShapeRun(chars, offsets, runStart, k, levels[runStart], scripts[runStart], *faces[runStart], paragraph,
                     ranges);
            runStart = k;
        }

        // A cluster cannot be divided, so only its last character decides about breaks and
        // grapheme ends: a break allowed inside a ligature is lost. It is whitespace only if all
        // its characters are. The ranges run parallel to the clusters.
        for (std::size_t i = 0; i < paragraph.clusters.size(); ++i) {
            ShapedCluster& cluster = paragraph.clusters[i];
            const auto [first, end] = ranges[i];
            cluster.whitespace = std::all_of(chars.begin() + first, chars.begin() + end,
                                             [](std::uint32_t c) { return IsBreakingSpace(c); });
            cluster.breakAfter = lineBreakAfter[end - 1];
            cluster.graphemeEnd = graphemeEnd[end - 1];
        }
        _out.paragraphs.push_back(std::move(paragraph));
    }

private:
    std::vector<FriBidiLevel> ResolveLevels(const std::vector<std::uint32_t>& chars, TextDirection direction,
                                            bool& rightToLeft) {
        const auto length = static_cast<FriBidiStrIndex>(chars.size());
        std::vector<FriBidiCharType> types(chars.size());
        std::vector<FriBidiBracketType> brackets(chars.size());
        std::vector<FriBidiLevel> levels(chars.size(), 0);
        // The bracket lookup takes the bidi types as input, so this order is fixed.
        fribidi_get_bidi_types(chars.data(), length, types.data());
        fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
        // FRIBIDI_PAR_ON takes the direction from the first strong character, and left to right if
        // there is none.
        FriBidiParType base = direction == TextDirection::LeftToRight   ? FRIBIDI_PAR_LTR
                              : direction == TextDirection::RightToLeft ? FRIBIDI_PAR_RTL
                                                                        : FRIBIDI_PAR_ON;
        // On success the result is the highest level plus one, so 0 can only mean failure. FriBidi
        // also writes the direction it settled on back into base, which is read below.
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base, levels.data()) == 0) {
            // Only allocation failure gets here; fall back to the whole paragraph in one direction.
            rightToLeft = direction == TextDirection::RightToLeft;
            std::fill(levels.begin(), levels.end(), rightToLeft ? 1 : 0);
            return levels;
        }
        rightToLeft = FRIBIDI_IS_RTL(base);
        return levels;
    }

    // Spaces, digits, punctuation and marks belong to no script of their own. They take the
    // script of their neighbours at the same bidi level, before them first, so a space between
    // two words of one run does not split it; failing that, of any neighbour.
    static std::vector<hb_script_t> ResolveScripts(const std::vector<std::uint32_t>& chars,
                                                   const std::vector<FriBidiLevel>& levels) {
        hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
        const std::size_t length = chars.size();
        std::vector<hb_script_t> scripts(length);
        for (std::size_t k = 0; k < length; ++k) {
            const hb_script_t script = hb_unicode_script(unicode, chars[k]);
            // The invalid script serves as the mark for "still open", which the passes below look
            // for.
            scripts[k] = IsUnresolvedScript(script) ? HB_SCRIPT_INVALID : script;
        }
        // The forward pass lets a script spread over a whole stretch of open characters, since
        // each one filled becomes the source for the next. The backward pass catches those with
        // nothing before them: in "1 a" the space takes Latin from the letter, then the digit from
        // the space.
        const auto fill = [&](bool sameLevelOnly) {
            for (std::size_t k = 1; k < length; ++k) {
                if (scripts[k] == HB_SCRIPT_INVALID && (!sameLevelOnly || levels[k] == levels[k - 1]))
                    scripts[k] = scripts[k - 1];
            }
            // Starts at the last character but one and does nothing for a single character. The
            // length must not be 0, or length - 1 would wrap; Shape returns early for empty
            // paragraphs.
            for (std::size_t k = length - 1; k-- > 0;) {
                if (scripts[k] == HB_SCRIPT_INVALID && (!sameLevelOnly || levels[k] == levels[k + 1]))
                    scripts[k] = scripts[k + 1];
            }
        };
        // Neighbours at the same level must get their chance first. With scripts Latin, open,
        // Arabic at levels 0, 1, 1 the middle character becomes Arabic; the unrestricted pass run
        // first would make it Latin and split it from its run.
        fill(true);
        fill(false);
        for (auto& script : scripts) {
            // Reached only when no character of the paragraph has a script of its own, as in
            // "123"; a single one would have spread to all the rest.
            if (script == HB_SCRIPT_INVALID) script = HB_SCRIPT_LATIN;
        }
        return scripts;
    }

    // The style's face for every character it has, else the face the library falls back to
    // (a colour face for emoji); marks and joiners stay with their base's face.
    std::vector<Font*> ResolveFaces(const std::vector<std::uint32_t>& chars) {
        Font& primary = _fonts.Get(_style);
        std::vector<Font*> faces(chars.size(), &primary);
        for (std::size_t k = 0; k < chars.size(); ++k) {
            const char32_t c = chars[k];
            if (JoinsPrevious(c)) {
                // No glyph check here: a mark in another face than its base would start a new run,
                // and HarfBuzz could no longer position it on that base. A mark at the very start
                // has no base and takes the style's face.
                faces[k] = k > 0 ? faces[k - 1] : &primary;
                continue;
            }
            const bool emoji = IsEmoji(chars, k);
            // Emoji go on to the fallback even if the style's face has a glyph, so that the colour
            // face wins.
            if (!emoji && primary.HasGlyph(c)) continue;
            Font* fallback = _fonts.Fallback(c, _style, emoji);
            // Without a colour face an emoji may still be drawn in plain form: by the style's face
            // if it has the glyph, else by an ordinary fallback. If nothing is found the style's
            // face stays, so no entry is ever null.
            if (!fallback && emoji && !primary.HasGlyph(c)) fallback = _fonts.Fallback(c, _style, false);
            if (fallback) faces[k] = fallback;
        }
        return faces;
    }

    // Shapes the characters [start, end), which must share level, script and face, then groups the
    // glyphs into clusters in reading order. Glyphs go to the shared result; clusters, their
    // character ranges and the run are appended to the paragraph's lists.
    void ShapeRun(const std::vector<std::uint32_t>& chars, const std::vector<std::uint32_t>& offsets, int start,
                  int end, FriBidiLevel level, hb_script_t script, Font& font, ShapedParagraph& paragraph,
                  std::vector<std::pair<int, int>>& ranges) {
        // Odd embedding levels are right to left, even ones left to right.
        const bool rightToLeft = (level & 1) != 0;
        const auto length = static_cast<int>(chars.size());
        // This also resets direction, script and language, so they have to be set again for each
        // run.
        hb_buffer_clear_contents(_buffer);
        // The whole paragraph goes in as context, so letters join across run boundaries
        // the way they would in one run.
        hb_buffer_add_codepoints(_buffer, chars.data(), length, static_cast<unsigned>(start), end - start);
        hb_buffer_set_direction(_buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(_buffer, script);
        hb_buffer_set_language(_buffer, LanguageFor(script));
        unsigned flags = HB_BUFFER_FLAG_DEFAULT;
        // Only runs that touch the paragraph's ends get these flags; a run in the middle must not
        // be treated as the start or end of text. A paragraph of one run gets both.
        if (start == 0) flags |= HB_BUFFER_FLAG_BOT;
        if (end == length) flags |= HB_BUFFER_FLAG_EOT;
        hb_buffer_set_flags(_buffer, static_cast<hb_buffer_flags_t>(flags));
        hb_shape(font.ShapingFont(), _buffer, nullptr, 0);

        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(_buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(_buffer, &count);
        // Dividing by this gives ems only while the shaping font is scaled to its units per em: an
        // advance of 1024 in a 2048-unit face becomes 0.5.
        const float em = static_cast<float>(font.UnitsPerEm());
        // Taken before this run's glyphs are added, as earlier runs and paragraphs already fill
        // the list.
        const auto glyphBase = static_cast<std::uint32_t>(_out.glyphs.size());
        // After hb_shape the codepoint field holds a glyph index, no longer a character. The
        // vertical advance is not kept, since both directions used here are horizontal.
        for (unsigned g = 0; g < count; ++g) {
            _out.glyphs.push_back(ShapedGlyph{infos[g].codepoint, static_cast<float>(positions[g].x_advance) / em,
                                              static_cast<float>(positions[g].x_offset) / em,
                                              static_cast<float>(positions[g].y_offset) / em});
        }

        ShapedRun run;
        run.level = level;
        run.script = static_cast<std::uint32_t>(script);
        run.font = &font;
        run.clusterStart = static_cast<std::uint32_t>(paragraph.clusters.size());
        const auto runIndex = static_cast<std::uint32_t>(paragraph.runs.size());

        // HarfBuzz keeps clusters monotonic, so a cluster's glyphs are adjacent. Right-to-left
        // output is in visual order, which is the reverse of reading order.
        std::vector<ShapedCluster> clusters;
        // The first character of each cluster, parallel to the clusters and reversed together with
        // them.
        std::vector<int> firsts;
        for (unsigned g = 0; g < count;) {
            // HarfBuzz numbers clusters by position in the array it was given, here the whole
            // paragraph, so this value indexes chars and offsets directly and is not relative to
            // start.
            const unsigned value = infos[g].cluster;
            unsigned h = g;
            float advance = 0;
            while (h < count && infos[h].cluster == value) {
                advance += _out.glyphs[glyphBase + h].advance;
                ++h;
            }
            ShapedCluster cluster;
            cluster.glyphStart = glyphBase + g;
            cluster.glyphCount = h - g;
            cluster.run = runIndex;
            cluster.advance = advance;
            clusters.push_back(cluster);
            firsts.push_back(static_cast<int>(value));
            g = h;
        }
        // Only the clusters are turned round. The glyphs stay in visual order, and each glyphStart
        // still points at its cluster's leftmost glyph. The ranges below rely on ascending first
        // characters.
        if (rightToLeft) {
            std::reverse(clusters.begin(), clusters.end());
            std::reverse(firsts.begin(), firsts.end());
        }
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const int first = firsts[i];
            // A cluster reaches up to the next one's first character, the last up to the run's
            // end. For the run [3, 7) with firsts 3, 4, 6 the ranges are [3, 4), [4, 6) and [6,
            // 7), so the middle cluster covers two characters.
            const int last = i + 1 < clusters.size() ? firsts[i + 1] : end;
            clusters[i].byteOffset = offsets[first];
            clusters[i].characterCount = static_cast<std::uint32_t>(last - first);
            paragraph.clusters.push_back(clusters[i]);
            ranges.emplace_back(first, last);
        }
        run.clusterEnd = static_cast<std::uint32_t>(paragraph.clusters.size());
        paragraph.runs.push_back(run);
    }

    FontLibrary& _fonts;
    FontStyle _style;
    // Borrowed from ShapeUncached and refilled for each run, which saves creating a buffer per
    // run.
    hb_buffer_t* _buffer;
    ShapedText& _out;
};

}  // namespace

// ICU's line and character break iterators, opened once and pointed at each paragraph in turn.
struct TextShaper::Breaks {
    UBreakIterator* line = nullptr;
    UBreakIterator* grapheme = nullptr;
    // The paragraph in UTF-16, as ICU wants it. The iterators keep pointing into it after
    // ubrk_setText, so it must not change while one is being stepped.
    std::vector<UChar> text;
    // For each UTF-16 unit, the index of the character it belongs to.
    std::vector<std::uint32_t> charAt;

    Breaks() {
        UErrorCode status = U_ZERO_ERROR;
        line = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
        // ICU functions do nothing when handed a failed status, so one failure must not carry over
        // to the second iterator. An iterator that cannot be opened is null, and Find tests for
        // that.
        status = U_ZERO_ERROR;
        grapheme = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    }
    ~Breaks() {
        if (line) ubrk_close(line);
        if (grapheme) ubrk_close(grapheme);
    }

    // Without ICU's iterators (no data) lines break after spaces and graphemes are characters.
    void Find(const std::vector<std::uint32_t>& chars, std::vector<bool>& lineBreakAfter,
              std::vector<bool>& graphemeEnd) {
        const std::size_t length = chars.size();
        lineBreakAfter.assign(length, false);
        graphemeEnd.assign(length, true);
        if (length == 0) return;
        text.clear();
        charAt.clear();
        for (std::size_t k = 0; k < length; ++k) {
            const std::uint32_t c = chars[k];
            // Characters above U+FFFF take two units, and both map to the same character. U+1F600
            // less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
            if (c >= 0x10000) {
                text.push_back(static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10)));
                text.push_back(static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                charAt.push_back(static_cast<std::uint32_t>(k));
                charAt.push_back(static_cast<std::uint32_t>(k));
            } else {
                text.push_back(static_cast<UChar>(c));
                charAt.push_back(static_cast<std::uint32_t>(k));
            }
        }
        // Returns false before marking anything if ICU refuses the text, so the caller can fall
        // back from a known state.
        const auto mark = [&](UBreakIterator* iterator, std::vector<bool>& after, bool value) {
            UErrorCode status = U_ZERO_ERROR;
            ubrk_setText(iterator, text.data(), static_cast<std::int32_t>(text.size()), &status);
            if (U_FAILURE(status)) return false;
            for (std::int32_t at = ubrk_first(iterator); at != UBRK_DONE; at = ubrk_next(iterator)) {
                // A boundary lies before unit "at", so the character that ends there owns unit at
                // - 1; the boundary at 0 has none. For "a", U+1F600, "b" the boundary at 3 looks
                // up unit 2 and marks character 1.
                if (at > 0) after[charAt[static_cast<std::size_t>(at - 1)]] = value;
            }
            return true;
        };
        // In the fallback a hyphen allows a break only after something other than a space: "a-b"
        // may break after the hyphen, " -5" may not.
        if (!line || !mark(line, lineBreakAfter, true)) {
            for (std::size_t k = 0; k < length; ++k)
                lineBreakAfter[k] =
                    IsBreakingSpace(chars[k]) || (IsHyphen(chars[k]) && k > 0 && !IsBreakingSpace(chars[k - 1]));
        }
        if (grapheme) {
            // The default of true has to be cleared before marking, and is put back if ICU fails.
            std::fill(graphemeEnd.begin(), graphemeEnd.end(), false);
            if (!mark(grapheme, graphemeEnd, true)) std::fill(graphemeEnd.begin(), graphemeEnd.end(), true);
        }
    }
};

// Defined here because destroying the unique_ptr needs the complete Breaks type, which the header
// only declares.
TextShaper::~TextShaper() = default;

TextShaper::TextShaper(FontLibrary& fonts, std::size_t capacity)
    : _fonts(fonts),
      _breaks(std::make_unique<Breaks>())
      // The entry handed out last must survive until the next call, so at least one is kept.
      ,
      _capacity(std::max<std::size_t>(capacity, 1)) {}

// Mixing in the tag keeps one text in several styles from sharing a hash. A collision does no
// harm, as equality compares both tag and text.
std::size_t TextShaper::KeyHash::operator()(const KeyView& key) const {
    return std::hash<std::string_view>{}(key.text) ^ (static_cast<std::size_t>(key.tag) * 0x9E3779B97F4A7C15ull);
}

const ShapedText& TextShaper::Shape(std::string_view text, FontStyle style, TextDirection direction) {
    // Packs style and direction into one number, unique while each direction is below
    // TextDirectionCount and the result fits in 8 bits. With a count of 3, style 2 and direction 1
    // give 7.
    const auto tag =
        static_cast<std::uint8_t>(static_cast<unsigned>(style) * TextDirectionCount + static_cast<unsigned>(direction));
    if (const auto found = _index.find(KeyView{tag, text}); found != _index.end()) {
        // Splicing moves the list node itself, so the iterator in the index and the reference
        // returned stay valid.
        _entries.splice(_entries.begin(), _entries, found->second);
        return found->second->shaped;
    }

    // Shaping comes before eviction, so an exception thrown by it leaves the cache as it was.
    ShapedText shaped = ShapeUncached(text, style, direction);
    if (_entries.size() >= _capacity) {
        const Entry& oldest = _entries.back();
        // The index key is a view of this entry's string, so it has to go before the entry does.
        _index.erase(KeyView{oldest.tag, oldest.text});
        _entries.pop_back();
    }
    _entries.push_front(Entry{tag, std::string(text), std::move(shaped)});
    // The key must view the stored copy, because the caller's text may be gone by the next lookup.
    // List nodes do not move, so the view holds until the entry is dropped.
    _index.emplace(KeyView{tag, _entries.front().text}, _entries.begin());
    return _entries.front().shaped;
}

void TextShaper::ClearCache() {
    // The index goes first, since its keys view the entries' strings. References returned by Shape
    // end here as well.
    _index.clear();
    _entries.clear();
}

ShapedText TextShaper::ShapeUncached(std::string_view text, FontStyle style, TextDirection direction) {
    ShapedText result;
    const DecodedText decoded = DecodeUtf8(text);
    const std::size_t count = decoded.codePoints.size();
    // Empty text has no paragraphs at all, while a lone line feed gives two empty ones.
    if (count == 0) return result;

    BufferPointer buffer(hb_buffer_create());
    ParagraphShaper shaper(_fonts, style, buffer.get(), result);
    std::vector<std::uint32_t> chars;
    std::vector<std::uint32_t> offsets;
    std::vector<bool> lineBreakAfter;
    std::vector<bool> graphemeEnd;
    std::size_t i = 0;
    while (true) {
        chars.clear();
        offsets.clear();
        // The break character itself ends up in no paragraph, so no cluster stands for it.
        while (i < count && !IsHardBreak(decoded.codePoints[i])) {
            chars.push_back(Normalise(decoded.codePoints[i]));
            offsets.push_back(decoded.byteOffsets[i]);
            ++i;
        }
        _breaks->Find(chars, lineBreakAfter, graphemeEnd);
        shaper.Shape(chars, offsets, direction, lineBreakAfter, graphemeEnd);
        if (i >= count) break;
        // A carriage return and line feed pair is one break; counted separately it would add an
        // empty paragraph.
        const bool crlf = decoded.codePoints[i] == U'\r' && i + 1 < count && decoded.codePoints[i + 1] == U'\n';
        i += crlf ? 2 : 1;
    }
    return result;
}

}  // namespace engine::gfx
