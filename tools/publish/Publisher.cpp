/*
 * Publishes a catalogue into a tree where objects are stored under their SHA-256, and checks such
 * a tree afterwards. Publish loads the current head, has Run store files, shards and deltas, signs
 * the new head body, overwrites the head file and then prunes. Run gathers the paths still needed
 * in one set along the way, so pruning has to be the last step. VerifyTree walks the same chain
 * from the reader's end, from signature to head body to shards to files, and collects problems
 * where publishing throws.
 */
#include "tools/publish/Publisher.h"

#include "app/catalogue_format/Shard.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace tools::publish {

namespace cf = catalogue_format;

namespace {

// Reads an object and compares it with its ref before handing out the text, so callers parse only
// bytes that match the size and digest they asked for. Missing and damaged objects both throw;
// `what` names the object in the message.
std::string ObjectText(Tree& tree, const cf::ObjectRef& ref, const char* what) {
    std::optional<Bytes> bytes = tree.Read(cf::ObjectPath(ref.sha256));
    if (!bytes) throw std::runtime_error(std::string(what) + " " + ref.sha256.Hex() + " is missing from the tree");
    if (std::string mismatch = cf::Mismatch(*bytes, ref); !mismatch.empty())
        throw std::runtime_error(std::string(what) + " " + ref.sha256.Hex() + " is damaged: " + mismatch);
    return std::string(cf::AsText(*bytes));
}

// State of one publication. Whatever passes through Put or a Keep method lands in _keep, and Prune
// deletes the objects outside it, so a new kind of object must be registered there or it
// disappears at the end of the run. The trees, options and report are held by reference and must
// outlive the Run.
class Run {
public:
    Run(Tree& source, Tree& out, const PublishOptions& options, PublishReport& report)
        : _source(source), _out(out), _options(options), _report(report) {}

    // Writes the object unless the tree has it; returns its ref.
    cf::ObjectRef Put(ByteView bytes) {
        const cf::ObjectRef ref{cf::Digest::Of(bytes), bytes.size()};
        // Registered before the Has test, because an object left by an earlier publication needs
        // protection from Prune just as much as a new one.
        Keep(ref.sha256);
        const std::string path = cf::ObjectPath(ref.sha256);
        // The path is derived from the content, so an object already there needs no second write,
        // and `written` counts only new ones.
        if (!_out.Has(path)) {
            _out.Write(path, bytes);
            ++_report.written;
        }
        return ref;
    }

    // Stores a source file once per run however many entries share it: the first call reads and
    // hashes it, later calls return the remembered ref. The catalogue was read earlier, so a file
    // can have vanished since; that throws and ends the publication.
    cf::ObjectRef PutSourceFile(const std::string& path) {
        auto [known, fresh] = _sourceFiles.try_emplace(path);
        if (fresh) {
            std::optional<Bytes> bytes = _source.Read(path);
            if (!bytes) throw std::runtime_error("\"" + path + "\" went missing while publishing");
            known->second = Put(*bytes);
        } else {
            Keep(known->second.sha256);
        }
        return known->second;
    }

    // Builds, compresses and stores one category's shard. Both paths of an entry are dereferenced
    // unchecked, which relies on Publish refusing catalogues with errors, since a missing path is
    // recorded as one. `previous` is null for a category the last head did not have, and the shard
    // then gets no deltas.
    cf::ShardRef PutShard(const SourceCategory& category, const cf::ShardRef* previous) {
        cf::Shard shard{category.name, {}};
        for (const SourceEntry& source : category.entries) {
            cf::ShardEntry entry{source.id, source.name, source.description};
            entry.picture = PutSourceFile(*source.picturePath);
            entry.file = PutSourceFile(*source.filePath);
            const std::string& path = *source.filePath;
            // "mods/a/b.zip" has its last slash at 6, so the name starts at 7: "b.zip". Without a
            // slash rfind gives npos, and npos + 1 wraps to 0, which takes the whole path.
            entry.fileName = path.substr(path.rfind('/') + 1);
            shard.entries.push_back(std::move(entry));
        }
        const std::string raw = shard.Serialize();
        cf::ShardRef ref;
        ref.category = category.name;
        // `content` describes the uncompressed text and `object` the compressed frame. Readers
        // need both: one to fetch and check the frame, the other to check what comes out of it or
        // out of a delta.
        ref.content = {cf::Digest::Of(raw), raw.size()};
        ref.object = Put(cf::Compress(cf::AsBytes(raw), _options.level));
        ref.entries = shard.entries.size();
        // Comes last because Deltas compares against ref.object, both its digest and its size.
        if (previous) ref.deltas = Deltas(raw, ref, *previous);
        return ref;
    }

    // Deltas to the new shard from the previous head's shard and the bases it offered deltas
    // from, newest first, as many as the options say.
    std::vector<cf::DeltaRef> Deltas(const std::string& raw, const cf::ShardRef& now, const cf::ShardRef& previous) {
        // An unchanged shard gives the same object, so the old deltas still lead to it. They are
        // carried over, but have to be registered again or Prune would take them.
        if (previous.object == now.object) {
            KeepDeltas(previous);
            return previous.deltas;
        }
        // With deltaBases at 5 and a previous shard v6 offering deltas from v5 to v1, the
        // candidates are v6 to v1. If all are usable the loop stops after v2, and v1 drops out of
        // the new head.
        std::vector<cf::Digest> bases{previous.object.sha256};
        for (const cf::DeltaRef& delta : previous.deltas) bases.push_back(delta.from);
        std::vector<cf::DeltaRef> deltas;
        std::set<cf::Digest> done;
        for (const cf::Digest& base : bases) {
            if (deltas.size() >= _options.deltaBases) break;
            // A category that returns to earlier content finds itself among the bases: going A, B,
            // A, the candidates are B and A, and A is skipped.
            if (base == now.object.sha256 || !done.insert(base).second) continue;
            std::optional<Bytes> frame = _out.Read(cf::ObjectPath(base));
            if (!frame) {
                _report.notes.push_back("no delta from shard " + base.Hex() + " of \"" + now.category +
                                        "\": it is no longer in the tree");
                continue;
            }
            const Bytes baseRaw = cf::Decompress(*frame);
            const Bytes delta = cf::MakeDelta(baseRaw, cf::AsBytes(raw), _options.level);
            // A delta no smaller than the shard itself saves nothing.
            if (delta.size() >= now.object.size) continue;
            // Only a base whose delta is really offered is kept. Rejected and missing bases do not
            // count towards deltaBases, so an older one may take their place.
            Keep(base);
            deltas.push_back({base, Put(delta)});
        }
        return deltas;
    }

    void Keep(const cf::Digest& digest) { _keep.insert(cf::ObjectPath(digest)); }
    void KeepDeltas(const cf::ShardRef& shard) {
        for (const cf::DeltaRef& delta : shard.deltas) {
            Keep(delta.from);
            Keep(delta.object.sha256);
        }
    }

    // Every object the head needs, as a reader and as the next publication's delta source.
    void KeepHead(const cf::Head& head, const cf::ObjectRef& body) {
        Keep(body.sha256);
        for (const cf::ShardRef& shard : head.shards) {
            Keep(shard.object.sha256);
            KeepDeltas(shard);
            std::optional<Bytes> frame = _out.Read(cf::ObjectPath(shard.object.sha256));
            if (!frame) continue;
            const Bytes raw = cf::Decompress(*frame, shard.content.size);
            for (const cf::ShardEntry& entry : cf::Shard::Parse(cf::AsText(raw)).entries) {
                if (entry.picture) Keep(entry.picture->sha256);
                if (entry.file) Keep(entry.file->sha256);
            }
        }
    }

    // Compares listed paths as plain strings with those from ObjectPath, so both must be spelled
    // the same way. Only "objects" is listed.
    void Prune() {
        for (const std::string& path : _out.List("objects")) {
            if (_keep.contains(path)) continue;
            _out.Remove(path);
            ++_report.removed;
        }
    }

private:
    Tree& _source;
    Tree& _out;
    const PublishOptions& _options;
    PublishReport& _report;
    std::map<std::string, cf::ObjectRef> _sourceFiles;
    std::set<std::string> _keep;
};

}  // namespace

// Returns nullopt only when there is no head file; a head that is there but missing its body or
// damaged throws, so Publish does not mistake it for an empty tree and restart at version 1. The
// comment is checked before the pointer inside it is followed, and the message once the body has
// been read.
std::optional<TreeHead> CurrentHead(Tree& tree, const cf::PublicKey& key) {
    std::optional<Bytes> signatureFile = tree.Read(std::string(cf::HeadFileName));
    if (!signatureFile) return std::nullopt;
    const cf::Signature signature = cf::Signature::Parse(cf::AsText(*signatureFile));
    const bool ours = signature.keyId == key.id;
    if (ours) signature.CheckComment(std::span(&key, 1));
    const cf::HeadPointer pointer = cf::HeadPointer::Parse(signature.trustedComment);
    const std::string body = ObjectText(tree, pointer.head, "the current head");
    if (ours) signature.CheckMessage(key, cf::AsBytes(body));
    return TreeHead{cf::Head::Parse(body), pointer.head};
}

PublishReport Publish(const SourceCatalogue& catalogue, Tree& source, Tree& out, const cf::SecretKey& key,
                      const PublishOptions& options) {
    // Stops before anything is read or written; PutShard depends on this.
    if (catalogue.HasErrors()) throw std::invalid_argument("a catalogue with errors is not published");
    PublishReport report;
    Run run(source, out, options, report);
    // Has to be read before the head file is overwritten below. `previous` points into `current`,
    // which therefore stays alive to the end of the function.
    const std::optional<TreeHead> current = CurrentHead(out, key.Public());
    const cf::Head* previous = current ? &current->head : nullptr;

    cf::Head& head = report.head;
    head.version = previous ? previous->version + 1 : 1;
    head.published = options.now;
    head.expires = options.now + options.validFor;
    head.mirrors = options.mirrors;
    // Categories are matched by name, so a renamed one counts as new and starts without deltas.
    for (const SourceCategory& category : catalogue.categories)
        head.shards.push_back(run.PutShard(category, previous ? previous->Find(category.name) : nullptr));

    const std::string body = head.Serialize();
    const cf::ObjectRef bodyRef = run.Put(cf::AsBytes(body));
    // The signed comment carries the version as well as the body's ref, and VerifyTree insists
    // that it equals the version in the body.
    const cf::HeadPointer pointer{head.version, bodyRef};
    const cf::Signature signature = cf::Signature::Make(key, cf::AsBytes(body), pointer.Comment());
    const std::string signatureFile = signature.FileText("signature from modshelf-publish secret key");
    // The switch to the new head. If anything throws before this line, the old head still stands
    // with all its objects, and what was already stored is reused or pruned by a later run.
    out.Write(std::string(cf::HeadFileName), cf::AsBytes(signatureFile));

    // The new head's objects were registered as they were put; the previous head's are added here,
    // so files dropped from the catalogue survive one more publication.
    if (current) run.KeepHead(current->head, current->body);
    run.Prune();
    return report;
}

std::vector<std::string> VerifyTree(Tree& tree, std::span<const cf::PublicKey> keys) {
    std::vector<std::string> problems;
    std::optional<Bytes> signatureFile = tree.Read(std::string(cf::HeadFileName));
    if (!signatureFile) return {std::string(cf::HeadFileName) + " is missing"};
    cf::Head head;
    // Any failure up to the parsed head ends the check with that single problem, because without a
    // head there is no list of objects to go through.
    try {
        const cf::Signature signature = cf::Signature::Parse(cf::AsText(*signatureFile));
        // The slot is the index of the key that fits the signature; the body must then be checked
        // with that same key.
        const std::size_t slot = signature.CheckComment(keys);
        const cf::HeadPointer pointer = cf::HeadPointer::Parse(signature.trustedComment);
        const std::string body = ObjectText(tree, pointer.head, "the head");
        signature.CheckMessage(keys[slot], cf::AsBytes(body));
        head = cf::Head::Parse(body);
        if (head.version != pointer.version) return {"the head's version is not the one its signature names"};
    } catch (const std::exception& error) {
        return {error.what()};
    }
    std::set<cf::Digest> checked;
    // Returns the bytes only when they match the ref; otherwise it records the problem and returns
    // nothing, so callers can simply skip what depends on them.
    auto check = [&](const cf::ObjectRef& ref, const std::string& what) -> std::optional<Bytes> {
        std::optional<Bytes> bytes = tree.Read(cf::ObjectPath(ref.sha256));
        if (!bytes) {
            problems.push_back(what + ": " + cf::ObjectPath(ref.sha256) + " is missing");
        } else if (std::string mismatch = cf::Mismatch(*bytes, ref); !mismatch.empty()) {
            problems.push_back(what + ": " + cf::ObjectPath(ref.sha256) + " is damaged: " + mismatch);
            bytes.reset();
        }
        return bytes;
    };
    for (const cf::ShardRef& shard : head.shards) {
        const std::string where = "category \"" + shard.category + "\"";
        std::optional<Bytes> frame = check(shard.object, where + "'s shard");
        if (!frame) continue;
        // One try per category: an exception is recorded and ends the checks of this category,
        // while the next ones still run.
        try {
            const Bytes raw = cf::Decompress(*frame, shard.content.size);
            if (std::string mismatch = cf::Mismatch(raw, shard.content); !mismatch.empty())
                problems.push_back(where + "'s shard content: " + mismatch);
            for (const cf::DeltaRef& delta : shard.deltas) {
                std::optional<Bytes> patch = check(delta.object, where + "'s delta");
                std::optional<Bytes> base = tree.Read(cf::ObjectPath(delta.from));
                if (!patch || !base) continue;
                // The base is not compared with a ref of its own; what counts is that the rebuilt
                // text matches the shard's content.
                const Bytes rebuilt = cf::ApplyDelta(cf::Decompress(*base), *patch, shard.content.size);
                if (std::string mismatch = cf::Mismatch(rebuilt, shard.content); !mismatch.empty())
                    problems.push_back(where + "'s delta from " + delta.from.Hex() + ": " + mismatch);
            }
            const cf::Shard parsed = cf::Shard::Parse(cf::AsText(raw));
            if (parsed.category != shard.category || parsed.entries.size() != shard.entries)
                problems.push_back(where + "'s shard is not the one the head describes");
            for (std::size_t i = 0; i < parsed.entries.size(); ++i) {
                const cf::ShardEntry& entry = parsed.entries[i];
                // A file shared by several entries is read once, and a problem with it is reported
                // under the first entry that names it.
                for (const auto& ref : {entry.picture, entry.file})
                    if (ref && checked.insert(ref->sha256).second)
                        check(*ref, where + ", entry " + std::to_string(i));
            }
        } catch (const std::exception& error) {
            problems.push_back(where + ": " + error.what());
        }
    }
    return problems;
}

}  // namespace tools::publish
