#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue/StaticCatalogue.h"
#include "engine/core/Task.h"

struct FetchRequest;

namespace engine {
class Engine;
}

// Reads the catalogue from a static host (a tree of modshelf-publish behind any HTTP server
// or CDN) instead of the storage account, when the setting StaticHost is set. No storage
// credentials are used on this path.
//
// Settings: StaticHost (MODSHELF_STATIC_HOST), the tree's base address; StaticHostKey
// (MODSHELF_STATIC_HOST_KEY) and StaticHostNextKey (MODSHELF_STATIC_HOST_NEXT_KEY), the
// publisher's public keys (minisign's base64 line), either of which may sign the head, so
// that a new key can be rolled out before it signs; StaticHostMirrors
// (MODSHELF_STATIC_HOST_MIRRORS), other base addresses of the same tree, separated by blanks.
struct StaticHostSettings {
    std::vector<std::string> bases;  // the host, then the mirrors
    std::vector<catalogue_format::PublicKey> keys;

    // None when StaticHost is unset. Throws std::invalid_argument naming a key that does not
    // read, or when no key is given.
    static std::optional<StaticHostSettings> Of(engine::Engine& engine);
};

// The device's copy of the static host's catalogue, in the data folder.
static_catalogue::Store StaticStoreOf(engine::Engine& engine);

struct StaticUpdate {
    enum class Outcome {
        Unchanged,  // the host has nothing newer (304, the same head, or a lower version)
        Committed,  // a newer catalogue is the catalogue file now
        Staged,     // a newer catalogue is kept aside (RunCatalogue) with its head pending
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::string error;  // what failed, for the log
    bool damaged = false;  // an object that did not match its digest, on every host tried
};

// Brings the device's copy up to the host's head: the head (conditional on its ETag), its
// signature checked, then only the shards whose content the device lacks, each checked by
// size and SHA-256 (a failure or a mismatch is tried once on the next mirror), then either
// committed (`commit`) or staged for the next start or the user's tap.
//
// With `commit` (nothing to show yet) the first screen does not wait for every shard: once the
// open category's shard is in, the run's catalogue names every category of the head and holds
// that one's entries (RunCatalogue::SetArriving), and `firstScreen` is called. The other shards
// follow once the first screen's pictures have come (or a reader needs one), each filling its
// category in as it arrives; one that fails says so on its category and is fetched again when
// the user asks (RunCatalogue::Retry). The head is committed once every shard is staged, so the
// update ends only then; a failure before the first screen ends it as Failed.
engine::Task<StaticUpdate> UpdateFromStaticHost(engine::Engine& engine, StaticHostSettings settings, bool commit,
                                                std::function<void()> firstScreen = {});

// Where the objects of the static host's catalogue are fetched from, in this order: the host,
// the mirrors of the settings, then the web addresses among the mirrors the committed head names.
std::vector<std::string> StaticHostBases(engine::Engine& engine, const StaticHostSettings& settings);

// A download of an object of a static host's catalogue (a picture or a mod file, by the path the
// catalogue gives it), for the one request policy (StorageFetch.h): each request goes to the
// next of StaticHostBases in turn, so that a failure is tried on the next mirror, and a body its
// `accept` refuses is tried once on the next one and then ends the fetch as damaged. None when
// the path names no object or no static host is set.
std::optional<FetchRequest> StaticHostFile(engine::Engine& engine, std::string_view path);

// The size the committed catalogue gives the object the catalogue path names; none when the
// path names no object, no static host is set, or no shard of the committed head names it.
engine::Task<std::optional<std::uint64_t>> PublishedSize(engine::Engine& engine, std::string_view path);
