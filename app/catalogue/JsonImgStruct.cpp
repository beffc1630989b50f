#include "app/catalogue/JsonImgStruct.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Reads a padded document into a Content whose entries view it. Messages say what is wrong
// without saying where the text came from; Parse and ReadFile put that in front.
class CatalogueReader {
public:
    JsonImgStruct::Content Read(const std::shared_ptr<DocumentBytes>& bytes, const JsonImgStruct::WarningSink& warn) {
        _warn = &warn;
        _bytes = bytes;
        struct Release {
            CatalogueReader& reader;
            ~Release() { reader._bytes.reset(); }
        } release{*this};
        ondemand::document document;
        Check(_parser.iterate(bytes->View()).get(document), "");
        ondemand::json_type type{};
        Check(document.type().get(type), "");
        if (type != ondemand::json_type::object)
            Fail("the top-level value is " + std::string(TypeName(type)) + ", not an object");
        ondemand::object top;
        Check(document.get_object().get(top), "");

        JsonImgStruct::Content content;
        bool seenAllData = false;
        for (auto fieldResult : top) {
            ondemand::field field;
            Check(std::move(fieldResult).get(field), "");
            std::string_view key;
            Check(field.unescaped_key().get(key), "");
            if (key == AllDataKey && !seenAllData) {
                seenAllData = true;
                content.AllData = ReadAllData(field.value());
            } else {
                Validate(field.value(), 2);
            }
        }
        // On-Demand stops reading at the end of the object; anything after it is left unseen.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS)
            Fail("there is more text after the top-level object");
        return content;
    }

private:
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
            ondemand::field field;
            Check(std::move(fieldResult).get(field), where);
            std::string_view name;
            Check(field.unescaped_key().get(name), where);
            if (categories.Contains(name)) {
                Validate(field.value(), 3);
                continue;
            }
            std::string categoryName(name);
            auto entries = ReadCategory(field.value(), categoryName);
            categories.Add(std::move(categoryName), std::move(entries));
        }
        return categories;
    }

    std::vector<JsonImgStruct::MainData> ReadCategory(ondemand::value& value, const std::string& name) {
        const std::string where = "category " + Quote(name);
        ondemand::json_type type{};
        Check(value.type().get(type), where);
        if (type != ondemand::json_type::array) Fail(where + " is " + std::string(TypeName(type)) + ", not an array");
        ondemand::array array;
        Check(value.get_array().get(array), where);

        std::vector<JsonImgStruct::MainData> entries;
        for (auto elementResult : array) {
            ondemand::value element;
            Check(std::move(elementResult).get(element), where);
            const std::size_t position = entries.size();
            ReadEntry(element, where, position, entries.emplace_back());
        }
        return entries;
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

    // Fills the entry last added to the list.
    void ReadEntry(ondemand::value& value, const std::string& categoryPlace, std::size_t position,
                   JsonImgStruct::MainData& entry) {
        ondemand::json_type type{};
        Check(value.type().get(type), categoryPlace, position);
        if (type != ondemand::json_type::object)
            Fail(EntryPlace(categoryPlace, position) + " is " + std::string(TypeName(type)) + ", not an object");
        ondemand::object object;
        Check(value.get_object().get(object), categoryPlace, position);

        entry.texts = _bytes;
        unsigned seen = 0;
        for (auto fieldResult : object) {
            ondemand::field field;
            Check(std::move(fieldResult).get(field), categoryPlace, position);
            std::string_view key = PlainKey(field);
            if (key.data() == nullptr) Check(field.unescaped_key().get(key), categoryPlace, position);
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
                Validate(field.value(), 5);
                continue;
            }
            seen |= bit;
            ReadText(field.value(), *slot, categoryPlace, position, key);
        }
    }

    void ReadText(ondemand::value& value, JsonImgStruct::Text& slot, const std::string& categoryPlace,
                  std::size_t position, std::string_view key) {
        ondemand::json_type type{};
        Check(value.type().get(type), categoryPlace, position);
        if (type == ondemand::json_type::null) {
            ExpectNull(value, EntryPlace(categoryPlace, position));
            return;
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
                Validate(value, 5);
                Warn(place + ", left absent");
            }
            return;
        }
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
                return;
            }
        }
        const char* quoted = value.raw_json_token().data();
        std::string_view text;
        Check(value.get_string().get(text), categoryPlace, position);
        slot.emplace(Unescaped(quoted, text));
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
                    ondemand::field field;
                    Check(std::move(fieldResult).get(field), "");
                    std::string_view key;
                    Check(field.unescaped_key().get(key), "");
                    Validate(field.value(), depth + 1);
                }
                break;
            }
            case ondemand::json_type::array: {
                CheckDepth(depth);
                ondemand::array array;
                Check(value.get_array().get(array), "");
                for (auto elementResult : array) {
                    ondemand::value element;
                    Check(std::move(elementResult).get(element), "");
                    Validate(element, depth + 1);
                }
                break;
            }
            case ondemand::json_type::number: {
                // get_number() refuses integers beyond 64 bits, which are valid JSON; every valid
                // number reads as a double, except one beyond the double range. A lone "-" reads as
                // the wrong type there, and is a malformed number rather than a malformed literal.
                double number;
                simdjson::error_code error = value.get_double().get(number);
                Check(error == simdjson::INCORRECT_TYPE ? simdjson::NUMBER_ERROR : error, "");
                break;
            }
            case ondemand::json_type::string: {
                std::string_view text;
                Check(value.get_string().get(text), "");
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
        if (depth > MaxDepth) Fail("the document is nested more than " + std::to_string(MaxDepth) + " levels deep");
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
