#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue_format/Head.h"
#include "app/catalogue_format/Minisign.h"

// The catalogue as a static host serves it (modshelf-publish's tree): a signed head, one shard
// per category, deltas between shards. This part holds what needs no network: checking what
// came, choosing what to fetch, and the device's copy, committed as a whole.
namespace static_catalogue {

namespace cf = catalogue_format;

// A head.minisig whose trusted comment checked out against one of the app's keys: the version
// and head body it names are the publisher's. Throws cf::SignatureError or cf::FormatError.
struct CheckedSignature {
    cf::Signature signature;
    cf::HeadPointer pointer;
    std::size_t keySlot = 0;

    static CheckedSignature Check(std::string_view signatureFile, std::span<const cf::PublicKey> keys);
    // The head body, once it is the one the signature names (size, SHA-256, signature, version).
    cf::Head CheckBody(cf::ByteView body, std::span<const cf::PublicKey> keys) const;
};

// How one category's shard is to be had.
struct ShardPlan {
    enum class Kind { Keep, Delta, Full };
    Kind kind = Kind::Full;
    const cf::ShardRef* shard = nullptr;  // in the new head
    cf::ObjectRef fetch;                  // the object to fetch (none for Keep)
    cf::ObjectRef base;                   // a Delta's base: the content the device holds
};

// The device's copy: shards by their content's SHA-256, and the committed head. A new head is
// committed by writing its shards first (each whole, under its own name), then the catalogue
// file the app reads, then the head; a start finds the catalogue file of the head it has, or
// makes it again from that head's shards, so a kill anywhere leaves the old catalogue or the
// new one, never a mix.
class Store {
public:
    explicit Store(std::filesystem::path folder);

    struct Committed {
        std::string signatureFile;
        cf::Head head;
        cf::ObjectRef body;
    };
    // The committed head, checked again against `keys` (a key removed from the app's settings
    // no longer vouches for it); none when there is none or it does not check.
    std::optional<Committed> Current(std::span<const cf::PublicKey> keys) const;
    // The ETag the host sent with the committed head, for a conditional request.
    std::string HeadETag() const;

    bool HasContent(const cf::ObjectRef& content) const;
    // Where a staged content lies: a catalogue document of its one category.
    std::string ContentFile(const cf::ObjectRef& content) const { return ShardFile(content.sha256).string(); }
    // The content, checked; none when missing or damaged.
    std::optional<cf::Bytes> ReadContent(const cf::ObjectRef& content) const;
    // Stores a shard's content that has been checked against `content`.
    void Stage(const cf::ObjectRef& content, cf::ByteView raw);
    // Stores a shard's content as `produce` hands it to its sink in pieces: checked against
    // `content` as it comes, and given its name only when it matches (std::invalid_argument
    // otherwise). Any thread.
    using Producer = std::function<void(const std::function<void(cf::ByteView)>& sink)>;
    void StageFrom(const cf::ObjectRef& content, const Producer& produce);

    // What to fetch for `next`, the open category's shard first, then in the head's order.
    std::vector<ShardPlan> Plan(const cf::Head& next, const std::optional<Committed>& current,
                                std::string_view openCategory) const;

    // The catalogue document of `head` from its staged shards, in the head's category order.
    // Throws std::runtime_error when a shard is missing or not of the form published.
    std::string Assemble(const cf::Head& head) const;
    // The same written to `file` atomically, a piece at a time: a large catalogue is never
    // held in memory whole.
    void AssembleInto(const cf::Head& head, const std::string& file) const;
    // The same handed to `out` in pieces.
    void AssembleTo(const cf::Head& head, const std::function<void(std::string_view)>& out) const;
    // The tag the catalogue file carries beside it (as its ETag) for the head it was made from.
    static std::string CatalogueTag(const cf::ObjectRef& body);

    // Writes the catalogue file of `head` (with its tag), then the head: the commit.
    void Commit(const CheckedSignature& signature, std::string_view signatureFile, cf::ByteView body,
                const cf::Head& head, const std::string& headETag, const std::string& catalogueFile);
    // At a start: makes the catalogue file again when it is not the committed head's. True when
    // the catalogue file is the committed head's afterwards.
    bool Reconcile(const Committed& current, const std::string& catalogueFile) const;
    // Removes the shards the committed head does not name.
    void Prune(const Committed& current) const;

    // A head whose shards are staged and whose catalogue is kept aside while this run goes on
    // with the committed one (RunCatalogue::KeepAside, tagged CatalogueTag of this head).
    void StagePending(const CheckedSignature& signature, std::string_view signatureFile, cf::ByteView body,
                      const std::string& headETag);
    // Commits the pending head once the catalogue file is its (the kept-aside file promoted at a
    // start or when the user asked for it); a pending head whose file did not become the
    // catalogue file is forgotten. True when it was committed.
    bool CommitPending(const std::string& catalogueFile, std::span<const cf::PublicKey> keys);

private:
    std::filesystem::path ShardFile(const cf::Digest& content) const;
    std::filesystem::path _folder;
};

}  // namespace static_catalogue
