#include "app/catalogue/JsonImgStruct.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace ondemand = simdjson::ondemand;

bool JsonImgStruct::CategoryMap::Add(std::string name, std::vector<MainData> entries) {
    auto [slot, added] = _index.try_emplace(name, _categories.size());
    if (!added) return false;
    _categories.push_back(Category{std::move(name), std::move(entries)});
    return true;
}

const std::vector<JsonImgStruct::MainData>* JsonImgStruct::CategoryMap::Find(std::string_view name) const {
    auto found = _index.find(name);
    return found == _index.end() ? nullptr : &_categories[found->second].Entries;
}

std::vector<JsonImgStruct::MainData>* JsonImgStruct::CategoryMap::Find(std::string_view name) {
    auto found = _index.find(name);
    return found == _index.end() ? nullptr : &_categories[found->second].Entries;
}

const std::vector<JsonImgStruct::MainData>& JsonImgStruct::CategoryMap::At(std::string_view name) const {
    if (const auto* entries = Find(name)) return *entries;
    throw std::out_of_range("the catalogue has no category named \"" + std::string(name) + "\"");
}

JsonImgStruct::MainData JsonImgStruct::MainData::Own(std::optional<std::string> description,
                                                     std::optional<std::string> name,
                                                     std::optional<std::string> imgPath,
                                                     std::optional<std::string> filePath) {
    struct Texts {
        std::optional<std::string> description, name, imgPath, filePath;
    };
    auto owned = std::make_shared<Texts>(
        Texts{std::move(description), std::move(name), std::move(imgPath), std::move(filePath)});
    auto view = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    MainData entry;
    entry.Description = view(owned->description);
    entry.Name = view(owned->name);
    entry.ImgPath = view(owned->imgPath);
    entry.FilePath = view(owned->filePath);
    entry.texts = std::move(owned);
    return entry;
}

namespace {

// Containers may nest this many levels, the top-level object being the first. On-Demand does
// not limit nesting itself, but its debug checks keep one slot per level below the parser's
// maximum depth, so the reader stops one level short of it.
constexpr std::size_t MaxDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

constexpr std::string_view AllDataKey = "elkoh6f";

// A name from the document, quoted for a one-line message.
std::string Quote(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The padded bytes of one document, which the entries read from it view, a text without escapes
// where it stands. Heap memory aligned to a cache line, or a file's own pages mapped privately
// (the kernel copies nothing, a page is copied only where a text is unescaped over it, and the
// pages stay the file's, which the system can drop and read again when memory is short): there
// a text with escapes is unescaped over its own quoted form (never longer than it). Or bytes the
// caller holds and writes elsewhere (a download, then written to its file): those are never
// written, and such a text is kept in chunks of its own.
class DocumentBytes {
public:
    static constexpr std::size_t Alignment = 64;

    DocumentBytes() = default;
    DocumentBytes(const DocumentBytes&) = delete;
    DocumentBytes& operator=(const DocumentBytes&) = delete;
    ~DocumentBytes() {
        if (_mapped)
            ::munmap(_data, _capacity);
        else if (!_held)
            std::free(_data);
    }

    // Room for size bytes and the parser's padding, which is zeroed; nullptr when memory is short.
    static std::shared_ptr<DocumentBytes> Make(std::size_t size) {
        const std::size_t capacity = (size + simdjson::SIMDJSON_PADDING + Alignment - 1) / Alignment * Alignment;
        auto bytes = std::make_shared<DocumentBytes>();
        bytes->_data = static_cast<char*>(std::aligned_alloc(Alignment, capacity));
        if (!bytes->_data) return nullptr;
        std::memset(bytes->_data + size, 0, simdjson::SIMDJSON_PADDING);
        bytes->_size = size;
        bytes->_capacity = capacity;
        return bytes;
    }

    // The first size bytes of an open file, mapped copy-on-write, followed by zeroed padding:
    // the rest of the file's last page reads as zeroes, and anonymous pages follow it. nullptr
    // when the file cannot be mapped.
    static std::shared_ptr<DocumentBytes> Map(int descriptor, std::size_t size) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t capacity = (size + simdjson::SIMDJSON_PADDING + page - 1) / page * page;
        void* area = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return nullptr;
        auto bytes = std::make_shared<DocumentBytes>();
        bytes->_data = static_cast<char*>(area);
        bytes->_size = size;
        bytes->_capacity = capacity;
        bytes->_mapped = true;
        if (::mmap(area, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, descriptor, 0) == MAP_FAILED)
            return nullptr;
        return bytes;
    }

    // The first size bytes of a document the caller holds, followed by zeroed padding, read
    // where they lie and never written: the entries keep them alive.
    static std::shared_ptr<DocumentBytes> Hold(std::shared_ptr<const std::vector<std::uint8_t>> held,
                                               std::size_t size) {
        auto bytes = std::make_shared<DocumentBytes>();
        bytes->_data = const_cast<char*>(reinterpret_cast<const char*>(held->data()));
        bytes->_size = size;
        bytes->_capacity = held->size();
        bytes->_held = std::move(held);
        return bytes;
    }

    char* Data() const { return _data; }
    simdjson::padded_string_view View() const { return simdjson::padded_string_view(_data, _size, _capacity); }

    // Keeps the unescaped form of the text whose quoted form starts at `quoted`: over that form
    // (never shorter) in bytes of our own, in chunks of its own in bytes the caller holds.
    std::string_view KeepUnescaped(const char* quoted, std::string_view text) {
        if (!_held) {
            char* at = _data + (quoted - _data);
            std::memcpy(at, text.data(), text.size());
            return std::string_view(at, text.size());
        }
        if (text.size() > _sideLeft) {
            const std::size_t size = std::max<std::size_t>(64 * 1024, text.size());
            _side.push_back(std::make_unique_for_overwrite<char[]>(size));
            _sideAt = _side.back().get();
            _sideLeft = size;
        }
        char* at = _sideAt;
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        _sideAt += text.size();
        _sideLeft -= text.size();
        return std::string_view(at, text.size());
    }

private:
    char* _data = nullptr;
    std::size_t _size = 0;
    std::size_t _capacity = 0;
    bool _mapped = false;
    // Held for the caller: its bytes, and the unescaped texts in chunks that never move.
    std::shared_ptr<const std::vector<std::uint8_t>> _held;
    std::vector<std::unique_ptr<char[]>> _side;
    char* _sideAt = nullptr;
    std::size_t _sideLeft = 0;
};

// Nesting past the limit: the whole document is refused, unless it lies inside one entry or
// one category, which is then skipped.
struct TooDeep : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";

// The text of the JSON string whose body starts at `body` (after its opening quote, in a
// document whose UTF-8 is valid and whose quotes are balanced), unescaped with every unpaired
// surrogate escape read as U+FFFD. None when the string has no unpaired surrogate or is
// malformed otherwise: only that one fault, which JSON's grammar allows and UTF-8 cannot hold,
// is mended.
std::optional<std::string> UnescapeLenient(const char* body) {
    auto hex4 = [](const char* at) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = at[i];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return std::nullopt;
        }
        return value;
    };
    std::string out;
    bool mended = false;
    for (const char* at = body;;) {
        const char c = *at;
        if (c == '"') break;
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
        if (c != '\\') {
            out += c;
            ++at;
            continue;
        }
        const char escape = at[1];
        at += 2;
        switch (escape) {
            case '"': out += '"'; continue;
            case '\\': out += '\\'; continue;
            case '/': out += '/'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'u': break;
            default: return std::nullopt;
        }
        const std::optional<std::uint32_t> unit = hex4(at);
        if (!unit) return std::nullopt;
        at += 4;
        if (*unit >= 0xD800 && *unit <= 0xDBFF && at[0] == '\\' && at[1] == 'u') {
            const std::optional<std::uint32_t> low = hex4(at + 2);
            if (!low) return std::nullopt;
            if (*low >= 0xDC00 && *low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                at += 6;
                continue;
            }
        }
        if (*unit >= 0xD800 && *unit <= 0xDFFF) {
            out += ReplacementCharacter;
            mended = true;
        } else {
            AppendUtf8(out, *unit);
        }
    }
    if (!mended) return std::nullopt;
    return out;
}

// Whether the token (with any white space after it) is a number by JSON's grammar:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
        return at - from;
    };
    if (at < token.size() && token[at] == '-') ++at;
    if (at < token.size() && token[at] == '0')
        ++at;
    else if (digits() == 0)
        return false;
    if (at < token.size() && token[at] == '.') {
        ++at;
        if (digits() == 0) return false;
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == token.size();
}

// Whether a number by JSON's grammar reads as a double: one too small reads as zero, one past
// the largest double does not read (other JSON readers refuse it as an overflow).
bool WithinDoubleRange(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error == std::errc()) return std::isfinite(value);
    // Out of range either way: the power of ten of its first significant digit says which.
    long long power = 0;
    bool significant = false, fraction = false, negativeExponent = false;
    long long exponent = 0;
    for (std::size_t at = token[0] == '-' ? 1 : 0; at < token.size(); ++at) {
        const char c = token[at];
        if (c == '.') {
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            for (++at; at < token.size(); ++at) {
                if (token[at] == '-') negativeExponent = true;
                if (token[at] >= '0' && token[at] <= '9') exponent = std::min(exponent * 10 + (token[at] - '0'), 1LL << 40);
            }
        } else if (!significant && c != '0') {
            significant = true;
            if (fraction) --power;
        } else if (!significant && fraction) {
            --power;
        } else if (significant && !fraction) {
            ++power;
        }
    }
    return !significant || power + (negativeExponent ? -exponent : exponent) < 0;
}

// The UTF-8 sequence that starts at text[at]: its length when it is whole and valid, else the
// negated length of its longest start that could still have been valid (at least the one byte),
// which reads as one U+FFFD.
std::ptrdiff_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    std::ptrdiff_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return -1;
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + static_cast<std::size_t>(i));
        if (next < (i == 1 ? low : 0x80u) || next > (i == 1 ? high : 0xBFu)) return -i;
    }
    return length;
}

// Reads a padded document into a Content whose entries view it. Messages say what is wrong
// without saying where the text came from; Parse and ReadFile put that in front. A loop's field
// or element is used where the loop's result holds it: copying it out (get()) stalled on store
// forwarding, a fifth of the read.
class CatalogueReader {
public:
    JsonImgStruct::Content Read(const std::shared_ptr<DocumentBytes>& bytes, const JsonImgStruct::WarningSink& warn) {
        _warn = &warn;
        _bytes = bytes;
        struct Release {
            CatalogueReader& reader;
            ~Release() { reader._bytes.reset(); }
        } release{*this};
        _replaced.clear();
        ondemand::document document;
        simdjson::error_code error = _parser.iterate(bytes->View()).get(document);
        if (error == simdjson::UTF8_ERROR) {
            // A stray byte costs the character it spoils, not the catalogue: the document is read
            // again with each invalid sequence replaced by U+FFFD.
            _bytes = RepairedUtf8(*bytes);
            error = _parser.iterate(_bytes->View()).get(document);
        }
        Check(error, "");
        ondemand::json_type type{};
        Check(document.type().get(type), "");
        if (type != ondemand::json_type::object)
            Fail("the top-level value is " + std::string(TypeName(type)) + ", not an object");
        ondemand::object top;
        Check(document.get_object().get(top), "");

        JsonImgStruct::Content content;
        bool seenAllData = false;
        try {
            ReadTop(top, content, seenAllData);
        } catch (const TooDeep& error) {
            Fail(std::string("the document is ") + error.what());
        }
        // On-Demand stops reading at the end of the object; anything after it is left unseen.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            Fail("there is more text after the top-level object");
        WarnUnnamedReplacements();
        return content;
    }

private:
    void ReadTop(ondemand::object& top, JsonImgStruct::Content& content, bool& seenAllData) {
        for (auto fieldResult : top) {
            Check(fieldResult.error(), "");
            ondemand::field&& field = std::move(fieldResult).value_unsafe();
            const std::string_view key = Key(field, "");
            if (key == AllDataKey && !seenAllData) {
                seenAllData = true;
                content.AllData = ReadAllData(field.value());
            } else {
                Validate(field.value(), 2);
            }
        }
    }

    // A copy of the document with each invalid UTF-8 sequence (its longest start that could
    // still have been valid) replaced by U+FFFD; where each was is kept for the warnings.
    std::shared_ptr<DocumentBytes> RepairedUtf8(const DocumentBytes& bytes) {
        const std::string_view text(bytes.Data(), bytes.View().size());
        std::string repaired;
        repaired.reserve(text.size() + 64);
        for (std::size_t at = 0; at < text.size();) {
            const std::ptrdiff_t length = Utf8SequenceAt(text, at);
            if (length > 0) {
                repaired.append(text, at, static_cast<std::size_t>(length));
                at += static_cast<std::size_t>(length);
                continue;
            }
            _replaced.push_back(Replacement{repaired.size(), at});
            repaired += ReplacementCharacter;
            at += static_cast<std::size_t>(-length);
        }
        auto copy = DocumentBytes::Make(repaired.size());
        if (!copy) Fail("not enough memory to read " + std::to_string(repaired.size()) + " bytes");
        std::memcpy(copy->Data(), repaired.data(), repaired.size());
        return copy;
    }

    // One warning for an entry's text that held replaced sequences, naming it.
    void NameReplacements(std::string_view token, const std::string& categoryPlace, std::size_t position,
                          std::string_view key) {
        const auto start = static_cast<std::size_t>(token.data() - _bytes->Data());
        auto at = std::lower_bound(_replaced.begin(), _replaced.end(), start,
                                   [](const Replacement& r, std::size_t offset) { return r.at < offset; });
        bool any = false;
        for (; at != _replaced.end() && at->at < start + token.size(); ++at) at->named = any = true;
        if (any)
            Warn(EntryPlace(categoryPlace, position) + " member " + Quote(key) +
                 " held invalid UTF-8, read as U+FFFD");
    }

    // One warning for the replaced sequences outside the entries' texts (names, ignored members).
    void WarnUnnamedReplacements() const {
        std::size_t count = 0, first = 0;
        for (const Replacement& replacement : _replaced)
            if (!replacement.named && count++ == 0) first = replacement.original;
        if (count > 0)
            Warn("the document holds " + std::to_string(count) + " invalid UTF-8 sequence" + (count == 1 ? "" : "s") +
                 " outside the entries' texts (the first at byte " + std::to_string(first) + "), read as U+FFFD");
    }

    std::optional<JsonImgStruct::CategoryMap> ReadAllData(ondemand::value& value) {
        const std::string where = "\"elkoh6f\"";
        ondemand::json_type type{};
        Check(value.type().get(type), where);
        if (type == ondemand::json_type::null) {
            ExpectNull(value, where);
            return std::nullopt;
        }
        if (type != ondemand::json_type::object) Fail(where + " is " + std::string(TypeName(type)) + ", not an object");
        ondemand::object object;
        Check(value.get_object().get(object), where);

        JsonImgStruct::CategoryMap categories;
        for (auto fieldResult : object) {
            Check(fieldResult.error(), where);
            ondemand::field&& field = std::move(fieldResult).value_unsafe();
            std::string categoryName(Key(field, where));
            if (categories.Contains(categoryName)) {
                Validate(field.value(), 3);
                continue;
            }
            if (auto entries = ReadCategory(field.value(), categoryName))
                categories.Add(std::move(categoryName), std::move(*entries));
        }
        return categories;
    }

    // The category's entries; none when it is not an array, which costs that category alone.
    std::optional<std::vector<JsonImgStruct::MainData>> ReadCategory(ondemand::value& value, const std::string& name) {
        const std::string where = "category " + Quote(name);
        ondemand::json_type type{};
        Check(value.type().get(type), where);
        if (type != ondemand::json_type::array) {
            SkipBadValue(value, 3, where + " is " + std::string(TypeName(type)) + ", not an array");
            return std::nullopt;
        }
        ondemand::array array;
        Check(value.get_array().get(array), where);

        std::vector<JsonImgStruct::MainData> entries;
        std::size_t position = 0;
        for (auto elementResult : array) {
            Check(elementResult.error(), where);
            ondemand::value&& element = std::move(elementResult).value_unsafe();
            // A malformed entry costs itself: the others keep their order (and are counted by
            // where they stand in the document in the warnings).
            if (!ReadEntry(element, where, position, entries.emplace_back())) entries.pop_back();
            ++position;
        }
        return entries;
    }

    // Walks a value the reader cannot use and warns once that it was skipped. Nesting past the
    // limit only ends the walk: On-Demand steps over the rest without recursing.
    void SkipBadValue(ondemand::value& value, std::size_t depth, const std::string& what) {
        try {
            Validate(value, depth);
        } catch (const TooDeep&) {
        }
        Warn(what + "; skipped");
    }

    // The key as it stands in the document when it holds no escape; a null view otherwise.
    static std::string_view PlainKey(ondemand::field& field) {
        const char* start = field.key().raw();
        for (const char* at = start;; ++at) {
            if (*at == '"') return std::string_view(start, static_cast<std::size_t>(at - start));
            if (*at == '\\') return {};
        }
    }

    // An unescaped text, kept as the document keeps it; its quoted form starts at `quoted`.
    std::string_view Unescaped(const char* quoted, std::string_view text) {
        return _bytes->KeepUnescaped(quoted, text);
    }

    // Fills the entry last added to the list; false (with a warning) when the value is no
    // entry object or nests past the limit.
    bool ReadEntry(ondemand::value& value, const std::string& categoryPlace, std::size_t position,
                   JsonImgStruct::MainData& entry) {
        ondemand::json_type type{};
        Check(value.type().get(type), categoryPlace, position);
        if (type != ondemand::json_type::object) {
            SkipBadValue(value, 4,
                         EntryPlace(categoryPlace, position) + " is " + std::string(TypeName(type)) + ", not an object");
            return false;
        }
        ondemand::object object;
        Check(value.get_object().get(object), categoryPlace, position);

        entry.texts = _bytes;
        unsigned seen = 0;
        for (auto fieldResult : object) {
            Check(fieldResult.error(), categoryPlace, position);
            ondemand::field&& field = std::move(fieldResult).value_unsafe();
            std::string_view key = PlainKey(field);
            if (key.data() == nullptr) key = Key(field, EntryPlace(categoryPlace, position));
            JsonImgStruct::Text* slot = nullptr;
            unsigned bit = 0;
            if (key == "t3o_") {
                slot = &entry.Description;
                bit = 1;
            } else if (key == "-dl") {
                slot = &entry.Name;
                bit = 2;
            } else if (key == "w9a4g") {
                slot = &entry.ImgPath;
                bit = 4;
            } else if (key == "4mt5") {
                slot = &entry.FilePath;
                bit = 8;
            }
            if (slot == nullptr || (seen & bit) != 0) {
                if (!ValidateInEntry(field.value(), categoryPlace, position)) return false;
                continue;
            }
            seen |= bit;
            if (!ReadText(field.value(), *slot, categoryPlace, position, key)) return false;
        }
        return true;
    }

    // Validates a value inside an entry; false, with the one warning that skips the entry, when
    // it nests past the limit. On-Demand steps over the rest of it without recursing.
    [[gnu::noinline]] bool ValidateInEntry(ondemand::value& value, const std::string& categoryPlace, std::size_t position) {
        try {
            Validate(value, 5);
            return true;
        } catch (const TooDeep& error) {
            Warn(EntryPlace(categoryPlace, position) + " " + error.what() + "; skipped");
            return false;
        }
    }

    // False when the entry is to be skipped (ValidateInEntry).
    bool ReadText(ondemand::value& value, JsonImgStruct::Text& slot, const std::string& categoryPlace,
                  std::size_t position, std::string_view key) {
        ondemand::json_type type{};
        Check(value.type().get(type), categoryPlace, position);
        if (type == ondemand::json_type::null) {
            ExpectNull(value, EntryPlace(categoryPlace, position));
            return true;
        }
        if (type != ondemand::json_type::string) {
            // One mistyped member costs that member, not the whole catalogue: a number or a
            // boolean reads as its JSON text, an object or an array leaves the member absent.
            const std::string place =
                EntryPlace(categoryPlace, position) + " member " + Quote(key) + " is " + std::string(TypeName(type));
            if (type == ondemand::json_type::number || type == ondemand::json_type::boolean) {
                std::string_view token = value.raw_json_token();
                while (!token.empty() &&
                       (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
                    token.remove_suffix(1);
                Validate(value, 5);
                slot.emplace(token);
                Warn(place + ", read as the text \"" + std::string(token) + "\"");
            } else {
                if (!ValidateInEntry(value, categoryPlace, position)) return false;
                Warn(place + ", left absent");
            }
            return true;
        }
        if (!_replaced.empty()) NameReplacements(value.raw_json_token(), categoryPlace, position, key);
        // A text without escapes is taken as it stands in the document; only one with escapes
        // is unescaped by the parser.
        // The token runs from the opening quote to the next structural character: the closing
        // quote and any white space after it.
        std::string_view token = value.raw_json_token();
        while (token.size() > 1 && token.back() != '"') token.remove_suffix(1);
        if (token.size() >= 2) {
            const std::string_view body = token.substr(1, token.size() - 2);
            if (!std::memchr(body.data(), '\\', body.size())) {
                // Consumed all the same (without unescaping), so that what follows the value is
                // held to JSON's rules as after any other value.
                ondemand::raw_json_string raw;
                Check(value.get_raw_json_string().get(raw), categoryPlace, position);
                slot.emplace(body);
                return true;
            }
        }
        const char* quoted = value.raw_json_token().data();
        std::string_view text;
        const simdjson::error_code error = value.get_string().get(text);
        if (error == simdjson::STRING_ERROR && ReadLenientText(quoted, slot, categoryPlace, position, key)) return true;
        Check(error, categoryPlace, position);
        slot.emplace(Unescaped(quoted, text));
        return true;
    }

    // A text the parser refused for an unpaired surrogate escape, read with U+FFFD in its place;
    // false when it is malformed otherwise. Kept out of the common path.
    [[gnu::noinline]] bool ReadLenientText(const char* quoted, JsonImgStruct::Text& slot,
                                           const std::string& categoryPlace, std::size_t position,
                                           std::string_view key) {
        std::optional<std::string> lenient = UnescapeLenient(quoted + 1);
        if (!lenient) return false;
        slot.emplace(Unescaped(quoted, *lenient));
        Warn(EntryPlace(categoryPlace, position) + " member " + Quote(key) +
             " holds an unpaired surrogate escape, read as U+FFFD");
        return true;
    }

    // A member name; one with an unpaired surrogate escape reads with U+FFFD in its place. The
    // view lasts until the next call.
    [[gnu::noinline]] std::string_view Key(ondemand::field& field, const std::string& where) {
        const char* raw = field.key().raw();
        std::string_view key;
        const simdjson::error_code error = field.unescaped_key().get(key);
        if (error == simdjson::STRING_ERROR) {
            if (std::optional<std::string> lenient = UnescapeLenient(raw)) {
                _key = std::move(*lenient);
                return _key;
            }
        }
        Check(error, where);
        return key;
    }

    // Walks a value nobody reads so that the whole document is held to JSON's rules, as a DOM
    // parse would hold it, without building anything.
    void Validate(ondemand::value& value, std::size_t depth) {
        ondemand::json_type type{};
        Check(value.type().get(type), "");
        switch (type) {
            case ondemand::json_type::object: {
                CheckDepth(depth);
                ondemand::object object;
                Check(value.get_object().get(object), "");
                for (auto fieldResult : object) {
                    Check(fieldResult.error(), "");
                    ondemand::field&& field = std::move(fieldResult).value_unsafe();
                    Key(field, "");
                    Validate(field.value(), depth + 1);
                }
                break;
            }
            case ondemand::json_type::array: {
                CheckDepth(depth);
                ondemand::array array;
                Check(value.get_array().get(array), "");
                for (auto elementResult : array) {
                    Check(elementResult.error(), "");
                    ondemand::value&& element = std::move(elementResult).value_unsafe();
                    Validate(element, depth + 1);
                }
                break;
            }
            case ondemand::json_type::number: {
                // get_number() refuses integers beyond 64 bits, which are valid JSON; every valid
                // number reads as a double, except one beyond the double range; one whose
                // exponent has more digits than the parser takes is read by its grammar and the
                // range of its value (nobody reads the value itself). A lone "-"
                // reads as the wrong type there, and is a malformed number rather than a
                // malformed literal.
                double number;
                simdjson::error_code error = value.get_double().get(number);
                if (error == simdjson::NUMBER_ERROR && IsJsonNumber(value.raw_json_token()) &&
                    WithinDoubleRange(value.raw_json_token()))
                    break;
                Check(error == simdjson::INCORRECT_TYPE ? simdjson::NUMBER_ERROR : error, "");
                break;
            }
            case ondemand::json_type::string: {
                const char* quoted = value.raw_json_token().data();
                std::string_view text;
                const simdjson::error_code error = value.get_string().get(text);
                if (error != simdjson::STRING_ERROR || !UnescapeLenient(quoted + 1)) Check(error, "");
                break;
            }
            case ondemand::json_type::boolean: {
                bool flag;
                Check(value.get_bool().get(flag), "");
                break;
            }
            case ondemand::json_type::null:
                ExpectNull(value, "");
                break;
        }
    }

    static void CheckDepth(std::size_t depth) {
        if (depth > MaxDepth) throw TooDeep("nested more than " + std::to_string(MaxDepth) + " levels deep");
    }

    static void ExpectNull(ondemand::value& value, const std::string& where) {
        bool isNull = false;
        Check(value.is_null().get(isNull), where);
        if (!isNull) Fail("invalid JSON" + (where.empty() ? std::string() : " in " + where) + ": malformed null");
    }

    static std::string EntryPlace(const std::string& categoryPlace, std::size_t position) {
        return categoryPlace + " entry " + std::to_string(position);
    }

    static void Check(simdjson::error_code error, const std::string& categoryPlace, std::size_t position) {
        if (error) Check(error, EntryPlace(categoryPlace, position));
    }

    static void Check(simdjson::error_code error, const std::string& where) {
        if (!error) return;
        if (error == simdjson::EMPTY) Fail("the text is empty");
        // The reader asks for a value's type only after looking at its first character, so a
        // type error means a literal such as "tru" or "nul" that only starts right.
        const std::string reason =
            error == simdjson::INCORRECT_TYPE ? "a malformed literal" : simdjson::error_message(error);
        Fail("invalid JSON" + (where.empty() ? std::string() : " in " + where) + ": " + reason);
    }

    void Warn(const std::string& message) const {
        if (_warn && *_warn) (*_warn)("catalogue: " + message);
    }

    [[noreturn]] static void Fail(const std::string& message) { throw std::runtime_error(message); }

    static std::string_view TypeName(ondemand::json_type type) {
        switch (type) {
            case ondemand::json_type::array:
                return "an array";
            case ondemand::json_type::object:
                return "an object";
            case ondemand::json_type::number:
                return "a number";
            case ondemand::json_type::string:
                return "a string";
            case ondemand::json_type::boolean:
                return "a boolean";
            case ondemand::json_type::null:
                return "null";
        }
        return "an unknown value";
    }

    ondemand::parser _parser;
    const JsonImgStruct::WarningSink* _warn = nullptr;
    std::string _key;
    // Where the mended copy of the document holds U+FFFD for an invalid sequence, in order, and
    // where that sequence stood in the document; named once an entry's warning named it.
    struct Replacement {
        std::size_t at;
        std::size_t original;
        bool named = false;
    };
    std::vector<Replacement> _replaced;
    // The document being read, which its entries keep.
    std::shared_ptr<DocumentBytes> _bytes;
};

// Each thread keeps its parser, whose buffers grow to the largest document read and are not
// made afresh (and faulted in afresh) at every read, until ReleaseReadBuffers.
thread_local std::unique_ptr<CatalogueReader> threadReader;

JsonImgStruct::Content ParseBytes(const std::shared_ptr<DocumentBytes>& bytes, const JsonImgStruct::WarningSink& warn) {
    if (!threadReader) threadReader = std::make_unique<CatalogueReader>();
    return threadReader->Read(bytes, warn);
}

[[noreturn]] void FailFile(const std::filesystem::path& path, const std::string& reason) {
    throw std::runtime_error("catalogue file \"" + path.string() + "\": " + reason);
}

}  // namespace

JsonImgStruct::Content JsonImgStruct::Content::Parse(std::string_view text, const WarningSink& warn) {
    try {
        auto bytes = DocumentBytes::Make(text.size());
        if (!bytes) throw std::runtime_error("not enough memory to read " + std::to_string(text.size()) + " bytes");
        if (!text.empty()) std::memcpy(bytes->Data(), text.data(), text.size());
        return ParseBytes(bytes, warn);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("catalogue: ") + error.what());
    }
}

JsonImgStruct::Content JsonImgStruct::Content::Parse(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                     std::size_t size, const WarningSink& warn) {
    static_assert(ReadPadding >= simdjson::SIMDJSON_PADDING);
    if (!bytes || size > bytes->size()) throw std::invalid_argument("catalogue: fewer bytes than the size given");
    if (bytes->size() - size < ReadPadding ||
        std::any_of(bytes->begin() + static_cast<std::ptrdiff_t>(size),
                    bytes->begin() + static_cast<std::ptrdiff_t>(size + ReadPadding),
                    [](std::uint8_t b) { return b != 0; }))
        return Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), size), warn);
    try {
        return ParseBytes(DocumentBytes::Hold(std::move(bytes), size), warn);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("catalogue: ") + error.what());
    }
}

JsonImgStruct::Content JsonImgStruct::Content::ReadFile(const std::filesystem::path& path, const WarningSink& warn) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) FailFile(path, "the file does not exist");
    if (error) FailFile(path, "cannot reach it: " + error.message());
    if (std::filesystem::is_directory(status)) FailFile(path, "it is a folder, not a file");

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) FailFile(path, std::string("cannot open it: ") + std::strerror(errno));
    const int descriptor = ::fileno(file.get());
    // The size of the file opened, which a rename over the path since does not change.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) FailFile(path, std::string("cannot read its size: ") + std::strerror(errno));
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) FailFile(path, "the file is empty");

    auto bytes = DocumentBytes::Map(descriptor, size);
    if (!bytes) {
        // A file the system cannot map (some special file systems) is read into memory.
        bytes = DocumentBytes::Make(size);
        if (!bytes) FailFile(path, "not enough memory to read " + std::to_string(size) + " bytes");
        char* const text = bytes->Data();
        std::size_t read = 0;
        while (read < size) {
            const ssize_t got = ::read(descriptor, text + read, size - read);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) FailFile(path, std::string("reading failed: ") + std::strerror(errno));
            if (got == 0) FailFile(path, "the file became shorter while it was read");
            read += static_cast<std::size_t>(got);
        }
    }
    try {
        return ParseBytes(bytes, warn);
    } catch (const std::runtime_error& parseError) {
        FailFile(path, parseError.what());
    }
}

void JsonImgStruct::Content::ReleaseReadBuffers() { threadReader.reset(); }

std::string JsonImgStruct::Content::Serialize(int indent) const {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    if (AllData) {
        auto& categories = document[std::string(AllDataKey)] = nlohmann::ordered_json::object();
        for (const auto& category : *AllData) {
            auto& entries = categories[category.Name] = nlohmann::ordered_json::array();
            for (const auto& entry : category.Entries) {
                auto& member = entries.emplace_back(nlohmann::ordered_json::object());
                if (entry.Description) member["t3o_"] = *entry.Description;
                if (entry.Name) member["-dl"] = *entry.Name;
                if (entry.ImgPath) member["w9a4g"] = *entry.ImgPath;
                if (entry.FilePath) member["4mt5"] = *entry.FilePath;
            }
        }
    }
    try {
        return document.dump(indent);
    } catch (const nlohmann::ordered_json::type_error&) {
        throw std::runtime_error("catalogue cannot be written: a text is not valid UTF-8");
    }
}
