/*
 * Checks a signed catalogue head and keeps the device's copy of it in one folder, as a head, head
 * bodies and shards named by their SHA-256. An update checks the signature file, then the body it
 * names, plans which shards to fetch, stages each, and only then commits or leaves the head
 * pending. Committing splices the staged shards into the one document the app reads. A Store holds
 * nothing but its folder path, so copies of it share their state on disk.
 */
#include "app/catalogue/StaticCatalogue.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue_format/Shard.h"
#include "engine/platform/Paths.h"

namespace fs = std::filesystem;

namespace static_catalogue {

namespace {

// None means the file did not open; an empty file gives empty bytes, which the caller's own checks
// then judge.
std::optional<cf::Bytes> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cf::Bytes(text.begin(), text.end());
}

void Write(const fs::path& path, cf::ByteView bytes) {
    engine::WriteFileAtomically(path.string(), bytes.data(), bytes.size());
}

// A shard's content is a catalogue document of its one category: {"elkoh6f":{"Name":[…]}}.
// What stands between the braces of "elkoh6f" is that category's member, as it is to stand in
// the whole catalogue.
constexpr std::string_view CatalogueStart = "{\"elkoh6f\":{";
// The newline belongs to the form: AssembleTo compares a shard's last three bytes with exactly
// this.
constexpr std::string_view CatalogueEnd = "}}\n";

std::runtime_error NotOfOneCategory() {
    return std::runtime_error("a shard is not a catalogue document of one category");
}

}  // namespace

// Needs no head body, so a caller can compare versions and refuse an oversized head before
// fetching it. keySlot is an index into `keys`: CheckBody must get the same keys in the same
// order.
CheckedSignature CheckedSignature::Check(std::string_view signatureFile, std::span<const cf::PublicKey> keys) {
    CheckedSignature checked;
    checked.signature = cf::Signature::Parse(signatureFile);
    checked.keySlot = checked.signature.CheckComment(keys);
    // Parsed only after the comment was checked against the keys, since the version and digest
    // taken from it steer everything that follows.
    checked.pointer = cf::HeadPointer::Parse(checked.signature.trustedComment);
    if (checked.pointer.head.size > cf::MaxHeadSize) throw cf::FormatError("head: larger than the limit");
    return checked;
}

// Size and digest are compared first, then the signature, and the body is parsed only once both
// hold.
cf::Head CheckedSignature::CheckBody(cf::ByteView body, std::span<const cf::PublicKey> keys) const {
    if (std::string mismatch = cf::Mismatch(body, pointer.head); !mismatch.empty())
        throw cf::FormatError("head: not the one its signature names (" + mismatch + ")");
    signature.CheckMessage(keys[keySlot], body);
    cf::Head head = cf::Head::Parse(cf::AsText(body));
    // The update has already compared the pointer's version with the device's, so a body with
    // another version would undo that decision.
    if (head.version != pointer.version) throw cf::FormatError("head: its version is not the one its signature names");
    return head;
}

Store::Store(fs::path folder) : _folder(std::move(folder)) {}

fs::path Store::ShardFile(const cf::Digest& content) const { return _folder / "shards" / content.Hex(); }

// Everything is checked anew from disk on each call. A missing body, a damaged file or a changed
// key gives the same answer as a device with no committed head.
std::optional<Store::Committed> Store::Current(std::span<const cf::PublicKey> keys) const {
    std::optional<cf::Bytes> signatureFile = ReadBytes(_folder / cf::HeadFileName);
    if (!signatureFile) return std::nullopt;
    try {
        Committed committed;
        committed.signatureFile = std::string(cf::AsText(*signatureFile));
        const CheckedSignature checked = CheckedSignature::Check(committed.signatureFile, keys);
        std::optional<cf::Bytes> body = ReadBytes(_folder / "heads" / checked.pointer.head.sha256.Hex());
        if (!body) return std::nullopt;
        committed.head = checked.CheckBody(*body, keys);
        committed.body = checked.pointer.head;
        return committed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string Store::HeadETag() const {
    std::optional<cf::Bytes> tag = ReadBytes(_folder / "head.etag");
    return tag ? std::string(cf::AsText(*tag)) : std::string();
}

// Compares the size alone, so it is cheap but does not prove the bytes; readers hash the file as
// well. For a missing file file_size sets `error`, which is read only after the call.
bool Store::HasContent(const cf::ObjectRef& content) const {
    std::error_code error;
    return fs::file_size(ShardFile(content.sha256), error) == content.size && !error;
}

std::optional<cf::Bytes> Store::ReadContent(const cf::ObjectRef& content) const {
    std::optional<cf::Bytes> raw = ReadBytes(ShardFile(content.sha256));
    if (!raw || !cf::Mismatch(*raw, content).empty()) return std::nullopt;
    return raw;
}

void Store::Stage(const cf::ObjectRef& content, cf::ByteView raw) {
    if (std::string mismatch = cf::Mismatch(raw, content); !mismatch.empty())
        throw std::invalid_argument("a shard that does not match its content: " + mismatch);
    // A file of the right size is left as it is, so a damaged one has to be removed before
    // staging, as StageShard does.
    if (!HasContent(content)) Write(ShardFile(content.sha256), raw);
}

// Returns without calling `produce` when the content is already there. Otherwise digest and size
// are built up as the pieces pass to the writer, so nothing is read back.
void Store::StageFrom(const cf::ObjectRef& content, const Producer& produce) {
    if (HasContent(content)) return;
    engine::AtomicFileWriter writer(ShardFile(content.sha256).string());
    cf::DigestStream digest;
    std::uint64_t size = 0;
    produce([&](cf::ByteView piece) {
        digest.Add(piece);
        size += piece.size();
        writer.Write(piece.data(), piece.size());
    });
    const cf::Digest made = digest.Final();
    if (size != content.size || made != content.sha256)
        throw std::invalid_argument("a shard that does not match its content: " + std::to_string(size) + " bytes of " +
                                    made.Hex() + ", expected " + std::to_string(content.size) + " of " +
                                    content.sha256.Hex());
    // Reached only when both size and digest match; an exception from `produce` skips it too.
    writer.Commit();
}

std::vector<ShardPlan> Store::Plan(const cf::Head& next, const std::optional<Committed>& current,
                                   std::string_view openCategory) const {
    std::vector<ShardPlan> plans;
    for (const cf::ShardRef& shard : next.shards) {
        ShardPlan plan;
        // Points into `next`, which must therefore outlive the plans and keep its shard list
        // unchanged.
        plan.shard = &shard;
        if (HasContent(shard.content)) {
            plan.kind = ShardPlan::Kind::Keep;
        } else {
            plan.kind = ShardPlan::Kind::Full;
            plan.fetch = shard.object;
            // A delta from a shard of the committed head, whose content the device holds.
            for (const cf::ShardRef& held : current ? current->head.shards : std::vector<cf::ShardRef>{}) {
                if (!HasContent(held.content)) continue;
                for (const cf::DeltaRef& delta : shard.deltas) {
                    // A delta names its base by the digest of the held shard's published object,
                    // while the base is read from disk by its content's digest. The first match
                    // wins; later ones are skipped.
                    if (delta.from != held.object.sha256 || plan.kind == ShardPlan::Kind::Delta) continue;
                    plan.kind = ShardPlan::Kind::Delta;
                    plan.fetch = delta.object;
                    // Copied, because `held` refers to a temporary list that ends with the loop.
                    plan.base = held.content;
                }
            }
        }
        const bool open = shard.category == openCategory;
        // With shards A, B, C and B open, the list grows as A, then B A, then B A C.
        plans.insert(open ? plans.begin() : plans.end(), plan);
    }
    return plans;
}

std::string Store::Assemble(const cf::Head& head) const {
    std::string document;
    AssembleTo(head, [&document](std::string_view piece) { document += piece; });
    return document;
}

void Store::AssembleInto(const cf::Head& head, const std::string& file) const {
    engine::AtomicFileWriter writer(file);
    AssembleTo(head, [&writer](std::string_view piece) { writer.Write(piece); });
    writer.Commit();
}

// Strips each shard's opening and closing and joins what is left with commas: the members "A":[1]
// and "B":[2] become {"elkoh6f":{"A":[1],"B":[2]}} and a newline. A bad shard throws after earlier
// pieces have gone out, so the caller must discard them. Each piece views a reused buffer and is
// valid only during the call.
void Store::AssembleTo(const cf::Head& head, const std::function<void(std::string_view)>& out) const {
    out(CatalogueStart);
    bool first = true;
    std::string buffer;
    for (const cf::ShardRef& shard : head.shards) {
        const fs::path path = ShardFile(shard.content.sha256);
        std::error_code error;
        const std::optional<cf::Digest> digest = cf::Digest::OfFile(path);
        // The whole file is hashed before any of it is passed on, as HasContent looks only at the
        // size.
        if (!digest || *digest != shard.content.sha256 || fs::file_size(path, error) != shard.content.size || error)
            throw std::runtime_error("the shard of \"" + shard.category + "\" is not on the device");
        if (!first) out(",");
        first = false;
        // The member between the shard's own opening and closing, a piece at a time.
        std::ifstream in(path, std::ios::binary);
        const std::uint64_t size = shard.content.size;
        // 12 bytes of opening, 3 of closing and at least 1 between. A 15-byte shard with no member
        // would leave a stray comma, and a shorter one would make the unsigned subtractions below
        // wrap.
        if (size < CatalogueStart.size() + CatalogueEnd.size() + 1) throw NotOfOneCategory();
        std::uint64_t left = size - CatalogueEnd.size();
        buffer.resize(CatalogueStart.size());
        if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || buffer != CatalogueStart)
            throw NotOfOneCategory();
        // For a 25-byte shard, 25 - 3 - 12 leaves 10 bytes of member to copy.
        left -= CatalogueStart.size();
        buffer.resize(1 << 20);
        while (left > 0) {
            const auto piece = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
            if (!in.read(buffer.data(), piece)) throw std::runtime_error("the shard of \"" + shard.category + "\" does not read");
            out(std::string_view(buffer.data(), static_cast<std::size_t>(piece)));
            left -= static_cast<std::uint64_t>(piece);
        }
        buffer.resize(CatalogueEnd.size());
        // The loop stopped exactly three bytes before the end. What lies between the two markers
        // is not parsed here.
        if (!in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || buffer != CatalogueEnd)
            throw NotOfOneCategory();
    }
    out(CatalogueEnd);
}

// Made from the body's digest rather than its version, so it names one exact head.
std::string Store::CatalogueTag(const cf::ObjectRef& body) { return "\"static-" + body.sha256.Hex() + "\""; }

void Store::Commit(const CheckedSignature& signature, std::string_view signatureFile, cf::ByteView body,
                   const cf::Head& head, const std::string& headETag, const std::string& catalogueFile) {
    // The body goes first: Current finds no committed head when the signature file names a body
    // that is not there.
    Write(_folder / "heads" / signature.pointer.head.sha256.Hex(), body);
    // A kill after this leaves a catalogue file whose tag is not the old head's, and Reconcile
    // makes the old one again. The old head's shards must still exist then, so Prune comes after
    // the commit.
    RunCatalogue::WriteWithETag(
        catalogueFile, [&](const std::string& file) { AssembleInto(head, file); }, CatalogueTag(signature.pointer.head));
    // The commit: from here on the device's catalogue is this head's.
    Write(_folder / cf::HeadFileName, cf::AsBytes(signatureFile));
    // Last, because the new tag beside the old head would let the host answer 304 and hide the
    // update. The old tag beside the new head costs only a full answer.
    Write(_folder / "head.etag", cf::AsBytes(headETag));
}

bool Store::Reconcile(const Committed& current, const std::string& catalogueFile) const {
    const std::string tag = CatalogueTag(current.body);
    std::error_code error;
    // The tag is kept beside the catalogue file, so a matching tag does not show that the file
    // itself exists.
    if (RunCatalogue::ReadETag(catalogueFile) == tag && fs::is_regular_file(catalogueFile, error)) return true;
    try {
        RunCatalogue::WriteWithETag(
            catalogueFile, [&](const std::string& file) { AssembleInto(current.head, file); }, tag);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A pending head is not counted: pruning while one waits removes its body and any shards the
// committed head does not share.
void Store::Prune(const Committed& current) const {
    std::set<std::string> kept{current.body.sha256.Hex()};
    for (const cf::ShardRef& shard : current.head.shards) kept.insert(shard.content.sha256.Hex());
    for (const char* folder : {"shards", "heads"}) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(_folder / folder, error)) {
            const std::string name = entry.path().filename().string();
            // 64 is the length of a SHA-256 in hex; entries with names of another length are left
            // alone.
            if (name.size() == 64 && !kept.contains(name)) fs::remove(entry.path(), error);
        }
    }
}

void Store::StagePending(const CheckedSignature& signature, std::string_view signatureFile, cf::ByteView body,
                         const std::string& headETag) {
    Write(_folder / "heads" / signature.pointer.head.sha256.Hex(), body);
    Write(_folder / "pending.etag", cf::AsBytes(headETag));
    // Written last, since CommitPending takes this file as the sign that a head is pending.
    Write(_folder / "pending.minisig", cf::AsBytes(signatureFile));
}

bool Store::CommitPending(const std::string& catalogueFile, std::span<const cf::PublicKey> keys) {
    std::optional<cf::Bytes> signatureFile = ReadBytes(_folder / "pending.minisig");
    if (!signatureFile) return false;
    std::error_code error;
    bool committed = false;
    try {
        const CheckedSignature checked = CheckedSignature::Check(cf::AsText(*signatureFile), keys);
        // Only the promoted file carries this tag. The body and shards were stored earlier, so the
        // signature file and ETag are all that is left to write.
        if (RunCatalogue::ReadETag(catalogueFile) == CatalogueTag(checked.pointer.head)) {
            Write(_folder / cf::HeadFileName, *signatureFile);
            // Without a stored tag an empty one is written, and the next head request is then
            // unconditional.
            Write(_folder / "head.etag", ReadBytes(_folder / "pending.etag").value_or(cf::Bytes()));
            committed = true;
        }
    } catch (const std::exception&) {
    }
    // Removed whatever the outcome, the signature first: a leftover tag alone does not count as a
    // pending head.
    fs::remove(_folder / "pending.minisig", error);
    fs::remove(_folder / "pending.etag", error);
    return committed;
}

}  // namespace static_catalogue
