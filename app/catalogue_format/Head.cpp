/*
 * Reads and writes the JSON head of a catalogue and the one-line comment that points to it.
 * Head::Parse goes through small typed accessors that throw FormatError naming the member at
 * fault, so a Head it returns has passed all the checks here. Serialize writes the same members
 * back. HeadPointer carries the version, digest and size of a head body, and its Parse accepts
 * only text that Comment would produce.
 */
#include "app/catalogue_format/Head.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace catalogue_format {

namespace {

using Json = nlohmann::ordered_json;

// Returns a reference into `object`, which must outlive it; `where` serves only the error text.
// The JSON parser stores whole numbers from zero up as unsigned, so -1, 1.5 and numbers beyond 64
// bits are refused as the wrong type.
const Json& Member(const Json& object, const char* name, Json::value_t type, const std::string& where) {
    auto found = object.find(name);
    if (found == object.end()) throw FormatError("head: " + where + " has no \"" + name + "\"");
    const bool numberWanted = type == Json::value_t::number_unsigned;
    const bool typeOk = numberWanted ? found->is_number_unsigned() : found->type() == type;
    if (!typeOk) throw FormatError("head: " + where + "'s \"" + name + "\" has the wrong type");
    return *found;
}

std::uint64_t Number(const Json& object, const char* name, const std::string& where) {
    return Member(object, name, Json::value_t::number_unsigned, where).get<std::uint64_t>();
}

Digest DigestMember(const Json& object, const char* name, const std::string& where) {
    const std::string& hex = Member(object, name, Json::value_t::string, where).get_ref<const std::string&>();
    std::optional<Digest> digest = Digest::FromHex(hex);
    if (!digest) throw FormatError("head: " + where + "'s \"" + name + "\" is not a SHA-256 in hex");
    return *digest;
}

// Each inner pair starts with a string, which makes the library build an object from the braces
// and not an array of arrays. Serialize relies on the same rule.
Json RefJson(const ObjectRef& ref) { return Json{{"sha256", ref.sha256.Hex()}, {"size", ref.size}}; }

ObjectRef RefOf(const Json& object, const std::string& where) {
    return {DigestMember(object, "sha256", where), Number(object, "size", where)};
}

std::int64_t Seconds(const Json& object, const char* name) {
    const std::uint64_t value = Number(object, name, "the head");
    // Without this test a value above INT64_MAX would turn negative in the cast, and an expiry
    // time would lie in the past.
    if (value > static_cast<std::uint64_t>(INT64_MAX)) throw FormatError(std::string("head: \"") + name + "\" is too large");
    return static_cast<std::int64_t>(value);
}

}  // namespace

Head Head::Parse(std::string_view text) {
    // Refused before parsing, so an oversized text costs no JSON tree.
    if (text.size() > MaxHeadSize) throw FormatError("head: larger than " + std::to_string(MaxHeadSize) + " bytes");
    // The false turns exceptions off: bad JSON comes back as a discarded value, which the next
    // line reports as a FormatError like the other faults.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) throw FormatError("head: not a JSON object");
    Head head;
    // The format is checked before the other members, so a head of another format is reported as
    // such and not as lacking some member. head.format keeps its default, which equals the only
    // value accepted.
    const std::uint64_t format = Number(document, "format", "the head");
    if (format != FormatVersion)
        throw FormatError("head: format " + std::to_string(format) + ", this reader knows " +
                          std::to_string(FormatVersion));
    head.version = Number(document, "version", "the head");
    head.published = Seconds(document, "published");
    head.expires = Seconds(document, "expires");
    for (const Json& mirror : Member(document, "mirrors", Json::value_t::array, "the head")) {
        if (!mirror.is_string()) throw FormatError("head: a mirror is not a string");
        const std::string& address = mirror.get_ref<const std::string&>();
        if (!address.starts_with("https://") && !address.starts_with("http://"))
            throw FormatError("head: mirror \"" + address + "\" is not an http(s) address");
        head.mirrors.push_back(address);
    }
    std::set<std::string> seen;
    for (const Json& shard : Member(document, "categories", Json::value_t::array, "the head")) {
        if (!shard.is_object()) throw FormatError("head: a category is not an object");
        ShardRef ref;
        ref.category = Member(shard, "name", Json::value_t::string, "a category").get<std::string>();
        const std::string where = "category \"" + ref.category + "\"";
        // The set spans the whole loop, so a repeat is caught even when the two entries are far
        // apart. Find could only ever return the first of them.
        if (!seen.insert(ref.category).second) throw FormatError("head: " + where + " is listed twice");
        ref.object = RefOf(Member(shard, "shard", Json::value_t::object, where), where + "'s shard");
        ref.content = RefOf(Member(shard, "content", Json::value_t::object, where), where + "'s content");
        ref.entries = Number(shard, "entries", where);
        for (const Json& delta : Member(shard, "deltas", Json::value_t::array, where)) {
            if (!delta.is_object()) throw FormatError("head: a delta of " + where + " is not an object");
            // A delta is a flat object: "from" stands beside the "sha256" and "size" that RefOf
            // reads, with no nested object as "shard" and "content" have.
            ref.deltas.push_back({DigestMember(delta, "from", where + "'s delta"), RefOf(delta, where + "'s delta")});
        }
        head.shards.push_back(std::move(ref));
    }
    return head;
}

// ordered_json keeps members in the order written here, so equal heads give equal bytes. Changing
// the order, the spacing or the final newline changes the digest of the body.
std::string Head::Serialize() const {
    Json categories = Json::array();
    for (const ShardRef& shard : shards) {
        Json deltas = Json::array();
        for (const DeltaRef& delta : shard.deltas)
            deltas.push_back({{"from", delta.from.Hex()}, {"sha256", delta.object.sha256.Hex()},
                              {"size", delta.object.size}});
        categories.push_back({{"name", shard.category},
                              {"shard", RefJson(shard.object)},
                              {"content", RefJson(shard.content)},
                              {"entries", shard.entries},
                              {"deltas", std::move(deltas)}});
    }
    Json document = {{"format", format},    {"version", version},   {"published", published},
                     {"expires", expires},  {"mirrors", mirrors},   {"categories", std::move(categories)}};
    return document.dump() + "\n";
}

// The pointer leads into `shards` and is no longer valid once that vector changes or the Head is
// gone; null means no such category.
const ShardRef* Head::Find(std::string_view category) const {
    for (const ShardRef& shard : shards)
        if (shard.category == category) return &shard;
    return nullptr;
}

namespace {
constexpr std::string_view CommentStart = "modshelf catalogue version ";
}

// Parse compares its input with this text, so any change here also changes what it accepts.
std::string HeadPointer::Comment() const {
    return std::string(CommentStart) + std::to_string(version) + " head " + head.sha256.Hex() + " " +
           std::to_string(head.size);
}

HeadPointer HeadPointer::Parse(std::string_view comment) {
    // Builds the exception without throwing it, so that each failing check ends in a visible
    // throw.
    auto fail = [&] { return FormatError("head signature: its comment does not name a catalogue head"); };
    if (!comment.starts_with(CommentStart)) throw fail();
    std::string_view rest = comment.substr(CommentStart.size());
    // Reads digits from the front of `rest` and removes them. A value too large for 64 bits is an
    // error, as is a missing digit.
    auto number = [&](std::uint64_t& out) {
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
        if (error != std::errc() || end == rest.data()) throw fail();
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    };
    auto literal = [&](std::string_view word) {
        if (!rest.starts_with(word)) throw fail();
        rest.remove_prefix(word.size());
    };
    HeadPointer pointer;
    number(pointer.version);
    literal(" head ");
    // If fewer than 64 characters remain, substr returns a shorter piece and FromHex refuses it,
    // so the remove_prefix(64) below cannot run past the end.
    std::optional<Digest> digest = Digest::FromHex(rest.substr(0, 64));
    if (!digest) throw fail();
    pointer.head.sha256 = *digest;
    rest.remove_prefix(64);
    literal(" ");
    number(pointer.head.size);
    // Writing the pointer out again catches what the steps above let through: a version of "007"
    // reads as 7 but would be written as "7", so the comment is refused.
    if (!rest.empty() || pointer.Comment() != comment) throw fail();
    return pointer;
}

}  // namespace catalogue_format
