#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue_format/Compression.h"
#include "app/catalogue_format/Digest.h"

// The head of a published catalogue: which shard holds each category, and what else a reader
// needs to trust and fetch them. The tree a publisher writes:
//   head.minisig       the one object that changes: the signature of the current head, whose
//                      trusted comment names that head (HeadPointer); served with a short max-age
//   objects/ab/ab…     everything else, named by its SHA-256 and never changed: head bodies
//                      (JSON), shards and deltas (zstd), pictures and mod files
namespace catalogue_format {

inline constexpr std::string_view HeadFileName = "head.minisig";
inline constexpr int FormatVersion = 1;
// A head body is a few hundred bytes per category; anything far larger is not one.
inline constexpr std::size_t MaxHeadSize = std::size_t{1} << 20;

// A delta the head offers: it rebuilds the category's current shard from the shard `from`.
struct DeltaRef {
    Digest from;
    ObjectRef object;

    bool operator==(const DeltaRef&) const = default;
};

// One category's shard: `object` is the compressed file, `content` what it decompresses to
// (a delta rebuilds the content; its digest is what the reader checks then).
struct ShardRef {
    std::string category;
    ObjectRef object;
    ObjectRef content;
    std::uint64_t entries = 0;
    std::vector<DeltaRef> deltas;  // newest base first

    bool operator==(const ShardRef&) const = default;
};

struct Head {
    int format = FormatVersion;
    std::uint64_t version = 0;  // grows with every publication
    std::int64_t published = 0;  // seconds since 1970 (UTC)
    std::int64_t expires = 0;    // after this, readers say the catalogue may be out of date
    std::vector<std::string> mirrors;  // base addresses of other copies of the tree
    std::vector<ShardRef> shards;      // in the catalogue's category order

    // Throws FormatError naming the member at fault: not JSON, another format, a missing or
    // mistyped member, a repeated category, a mirror that is not an http(s) address.
    static Head Parse(std::string_view text);
    std::string Serialize() const;

    const ShardRef* Find(std::string_view category) const;
    bool Expired(std::int64_t now) const { return now >= expires; }

    bool operator==(const Head&) const = default;
};

// What head.minisig's trusted comment says: the version and the head body it signs, so that a
// reader can skip an older head (a lagging mirror) before fetching its body.
struct HeadPointer {
    std::uint64_t version = 0;
    ObjectRef head;

    std::string Comment() const;
    // Throws FormatError unless `comment` is exactly what Comment() writes.
    static HeadPointer Parse(std::string_view comment);
};

}  // namespace catalogue_format
