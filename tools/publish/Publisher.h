#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue_format/Head.h"
#include "app/catalogue_format/Minisign.h"
#include "tools/publish/SourceCatalogue.h"
#include "tools/publish/Tree.h"

namespace tools::publish {

struct PublishOptions {
    std::vector<std::string> mirrors;
    std::int64_t now = 0;                       // seconds since 1970
    std::int64_t validFor = 14 * 24 * 3600;     // the head's expiry, from now
    std::size_t deltaBases = 5;                 // deltas offered per shard, from the latest versions
    int level = 19;                             // zstd level of shards and deltas
};

struct PublishReport {
    catalogue_format::Head head;
    std::size_t written = 0;  // objects new in the tree
    std::size_t removed = 0;  // objects no head needs any more
    std::vector<std::string> notes;  // what was skipped and why (a delta whose base is gone)
};

// The head the tree holds now, if any: head.minisig, the head body it names, checked against
// the signature's digest (and its signature, when it was made with `key`: after a key rotation
// the tree's last head was signed with the old key, and the tree is the publisher's own).
struct TreeHead {
    catalogue_format::Head head;
    catalogue_format::ObjectRef body;
};
std::optional<TreeHead> CurrentHead(Tree& tree, const catalogue_format::PublicKey& key);

// Publishes `catalogue` (read from `source`) into `out`: every picture, mod file, shard, delta
// and the head body first, each whole (the objects are never changed once written), then
// head.minisig, the one file that changes, and last the objects that neither the new head nor
// the one before it needs (a reader that fetched the previous head a moment ago still finds
// its objects). A shard's delta bases are kept for as long as the head offers their deltas.
PublishReport Publish(const SourceCatalogue& catalogue, Tree& source, Tree& out,
                      const catalogue_format::SecretKey& key, const PublishOptions& options);

// Checks a published tree as a reader would: the head's signature against `keys`, then every
// object it names (head body, shards, deltas rebuilt to their shard's content, pictures, mod
// files) by SHA-256 and size. What is wrong, one line each; empty when nothing is.
std::vector<std::string> VerifyTree(Tree& tree, std::span<const catalogue_format::PublicKey> keys);

}  // namespace tools::publish
