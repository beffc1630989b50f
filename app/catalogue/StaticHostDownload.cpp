#include "app/catalogue/StaticHostDownload.h"

#include <algorithm>
#include <sstream>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StorageFetch.h"
#include "app/catalogue_format/Shard.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpRequest.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Settings.h"

namespace cf = catalogue_format;
using static_catalogue::CheckedSignature;
using static_catalogue::ShardPlan;
using static_catalogue::Store;

namespace {

std::string WithoutTrailingSlash(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::filesystem::path StoreFolder(engine::Engine& engine) {
    return std::filesystem::path(RunCatalogue::LocalPath(engine)).parent_path() / "static";
}

struct Fetched {
    std::optional<cf::Bytes> bytes;
    std::string error;
    bool damaged = false;
};

// The app's one request policy for a static host: no storage token, one request per host
// (a failure goes to the next host instead), and never more body than `maxBytes`.
FetchPolicy StaticHostPolicy(const char* what, std::uint64_t maxBytes) {
    FetchPolicy policy = FetchPolicy::Catalogue();
    policy.what = what;
    policy.storageToken = false;
    policy.maxRequests = 1;
    policy.maxBodyBytes = maxBytes;
    return policy;
}

FetchRequest StaticGet(std::string url, std::string etag = {}) {
    FetchRequest request;
    request.make = [url = std::move(url), etag = std::move(etag)](engine::Engine& engine) {
        engine::net::HttpRequest made = engine.GetService<engine::net::HttpClient>().Get(url);
        if (!etag.empty()) made.SetHeader("If-None-Match", etag);
        return made;
    };
    return request;
}

// One object from the first base that has it whole; a failure or a mismatch goes on to the
// next base once, then the object is reported.
engine::Task<Fetched> FetchObject(engine::Engine& engine, const std::vector<std::string>& bases, cf::ObjectRef ref) {
    Fetched fetched;
    const std::size_t tries = std::min<std::size_t>(bases.size(), 2);
    for (std::size_t i = 0; i < tries; ++i) {
        const std::string url = bases[i] + "/" + cf::ObjectPath(ref.sha256);
        FetchRequest request = StaticGet(url);
        auto mismatch = std::make_shared<std::string>();
        request.accept = [ref, mismatch](const FetchResult& answer) {
            *mismatch = cf::Mismatch(answer.body, ref);
            return mismatch->empty();
        };
        request.onFailed = [&engine](const engine::net::HttpRequest& failed) {
            engine.GetLog().Warning("Static host: " + failed.Url() + ": " + failed.Error());
        };
        try {
            auto fetch = Fetch(engine, StaticHostPolicy("static host object", ref.size), std::move(request));
            FetchResult answer = co_await fetch;
            answer.body.resize(ref.size);
            fetched.bytes = cf::Bytes(answer.body.begin(), answer.body.end());
            co_return fetched;
        } catch (const StorageError& e) {
            fetched.damaged = !mismatch->empty();
            fetched.error = url + (mismatch->empty() ? ": " + std::string(e.what()) : " was refused: " + *mismatch);
            if (fetched.damaged) engine.GetLog().Error("Static host: " + fetched.error);
        }
    }
    co_return fetched;
}

struct HeadAnswer {
    bool unchanged = false;
    std::string signatureFile;
    std::string etag;
    std::string error;
};

engine::Task<HeadAnswer> FetchHead(engine::Engine& engine, const std::vector<std::string>& bases,
                                   std::string storedETag) {
    HeadAnswer answer;
    for (std::size_t i = 0; i < std::min<std::size_t>(bases.size(), 2); ++i) {
        // The ETag belongs to the host that sent it; a mirror is asked unconditionally.
        const std::string etag = i == 0 ? storedETag : std::string();
        const std::string url = bases[i] + "/" + std::string(cf::HeadFileName);
        try {
            auto fetch = Fetch(engine, StaticHostPolicy("catalogue head", 64u << 10), StaticGet(url, etag));
            FetchResult result = co_await fetch;
            if (result.status == 304 && !etag.empty()) {
                answer.unchanged = true;
                co_return answer;
            }
            if (result.status != 200) throw std::runtime_error("status " + std::to_string(result.status));
            answer.error.clear();
            answer.signatureFile.assign(result.body.begin(), result.body.end());
            answer.etag = result.Header("ETag").value_or("");
            co_return answer;
        } catch (const std::exception& e) {
            answer.error = url + ": " + e.what();
        }
    }
    co_return answer;
}

}  // namespace

std::optional<StaticHostSettings> StaticHostSettings::Of(engine::Engine& engine) {
    const engine::Settings* settings = engine.FindService<engine::Settings>();
    if (!settings) return std::nullopt;
    const std::string host = settings->Get("StaticHost", "MODSHELF_STATIC_HOST", "");
    if (host.empty()) return std::nullopt;
    StaticHostSettings result;
    result.bases.push_back(WithoutTrailingSlash(host));
    std::istringstream mirrors(settings->Get("StaticHostMirrors", "MODSHELF_STATIC_HOST_MIRRORS", ""));
    for (std::string mirror; mirrors >> mirror;) result.bases.push_back(WithoutTrailingSlash(mirror));
    for (const auto& [key, env] : {std::pair{"StaticHostKey", "MODSHELF_STATIC_HOST_KEY"},
                                   std::pair{"StaticHostNextKey", "MODSHELF_STATIC_HOST_NEXT_KEY"}}) {
        const std::string text = settings->Get(key, env, "");
        if (text.empty()) continue;
        try {
            result.keys.push_back(cf::PublicKey::Parse(text));
        } catch (const std::exception& e) {
            throw std::invalid_argument(std::string(key) + ": " + e.what());
        }
    }
    if (result.keys.empty()) throw std::invalid_argument("StaticHost is set but no StaticHostKey is");
    return result;
}

Store StaticStoreOf(engine::Engine& engine) { return Store(StoreFolder(engine)); }

engine::Task<StaticUpdate> UpdateFromStaticHost(engine::Engine& engine, StaticHostSettings settings, bool commit) {
    StaticUpdate update;
    Store store = StaticStoreOf(engine);
    const std::optional<Store::Committed> current = store.Current(settings.keys);

    // With nothing to show (`commit`), the head is asked for unconditionally, and the device's
    // own version is good enough again: its catalogue could not be made from what it kept.
    // Named, not a temporary of the co_await: the compiler would destroy its captures twice.
    auto headFetch = FetchHead(engine, settings.bases, current && !commit ? store.HeadETag() : std::string());
    HeadAnswer answer = co_await headFetch;
    if (answer.unchanged) {
        update.outcome = StaticUpdate::Outcome::Unchanged;
        co_return update;
    }
    if (!answer.error.empty()) {
        update.error = "the head could not be fetched: " + answer.error;
        co_return update;
    }
    try {
        const CheckedSignature checked = CheckedSignature::Check(answer.signatureFile, settings.keys);
        // A lagging mirror or cache, or the same head: no news.
        if (current && (checked.pointer.version < current->head.version ||
                        (!commit && checked.pointer.version == current->head.version))) {
            update.outcome = StaticUpdate::Outcome::Unchanged;
            update.error = "the host's head (version " + std::to_string(checked.pointer.version) +
                           ") is not newer than the device's (" + std::to_string(current->head.version) + ")";
            co_return update;
        }
        auto bodyFetch = FetchObject(engine, settings.bases, checked.pointer.head);
        Fetched body = co_await bodyFetch;
        if (!body.bytes) {
            update.error = "the head could not be fetched: " + body.error;
            update.damaged = body.damaged;
            co_return update;
        }
        const cf::Head head = checked.CheckBody(*body.bytes, settings.keys);
        std::vector<std::string> bases = settings.bases;
        for (const std::string& mirror : head.mirrors) bases.push_back(WithoutTrailingSlash(mirror));
        const std::string open = head.shards.empty() ? std::string() : head.shards.front().category;
        for (const ShardPlan& plan : store.Plan(head, current, open)) {
            if (plan.kind == ShardPlan::Kind::Keep) continue;
            auto objectFetch = FetchObject(engine, bases, plan.fetch);
            Fetched object = co_await objectFetch;
            if (!object.bytes) {
                update.error = "the shard of \"" + plan.shard->category + "\" could not be fetched: " + object.error;
                update.damaged = object.damaged;
                co_return update;
            }
            std::optional<cf::Bytes> base;
            if (plan.kind == ShardPlan::Kind::Delta) base = store.ReadContent(plan.base);
            const cf::ObjectRef content = plan.shard->content;
            // Decompressed or rebuilt off the main thread: a large shard takes a while.
            auto rebuild = engine::RunOnWorker([frame = std::move(*object.bytes), base = std::move(base), content] {
                cf::Bytes raw = base ? cf::ApplyDelta(*base, frame, content.size) : cf::Decompress(frame, content.size);
                if (std::string mismatch = cf::Mismatch(raw, content); !mismatch.empty())
                    throw cf::FormatError("its content does not match the head: " + mismatch);
                return raw;
            });
            const cf::Bytes raw = co_await rebuild;
            store.Stage(content, raw);
        }
        RunCatalogue& catalogue = RunCatalogue::Of(engine);
        if (commit) {
            store.Commit(checked, answer.signatureFile, *body.bytes, head, answer.etag, catalogue.LocalPath());
            if (std::optional<Store::Committed> now = store.Current(settings.keys)) store.Prune(*now);
            update.outcome = StaticUpdate::Outcome::Committed;
        } else {
            const std::string text = store.Assemble(head);
            auto parsed = RunCatalogue::ParseOnWorker(
                engine, std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()), text.size());
            RunCatalogue::Parsed content = co_await parsed;
            if (!content.content) throw cf::FormatError("the new catalogue does not read: " + content.error);
            store.StagePending(checked, answer.signatureFile, *body.bytes, answer.etag);
            catalogue.KeepAside(text, Store::CatalogueTag(checked.pointer.head), std::move(*content.content));
            update.outcome = StaticUpdate::Outcome::Staged;
        }
    } catch (const std::exception& e) {
        update.error = e.what();
        update.outcome = StaticUpdate::Outcome::Failed;
    }
    co_return update;
}

namespace {

// The mirrors a committed head names, read again only when the device's head changes: every
// picture download asks for them.
std::vector<std::string> HeadMirrors(engine::Engine& engine, const StaticHostSettings& settings) {
    struct Known {
        std::filesystem::path folder;
        std::string signatureFile;
        std::vector<catalogue_format::PublicKey> keys;
        std::vector<std::string> mirrors;
    };
    static Known known;
    const std::filesystem::path folder = StoreFolder(engine);
    std::string signatureFile;
    try {
        signatureFile = engine::ReadWholeFile((folder / cf::HeadFileName).string());
    } catch (const std::exception&) {
        return {};  // nothing committed yet: the settings' bases are all there is
    }
    if (known.folder == folder && known.signatureFile == signatureFile && known.keys == settings.keys)
        return known.mirrors;
    known = Known{folder, std::move(signatureFile), settings.keys, {}};
    if (std::optional<Store::Committed> current = Store(folder).Current(settings.keys)) {
        for (const std::string& mirror : current->head.mirrors) {
            // Only a web address is a mirror: the head is the publisher's, but a file or another
            // scheme has no business in a download.
            if (!mirror.starts_with("https://") && !mirror.starts_with("http://")) continue;
            known.mirrors.push_back(WithoutTrailingSlash(mirror));
        }
    }
    return known.mirrors;
}

}  // namespace

std::vector<std::string> StaticHostBases(engine::Engine& engine, const StaticHostSettings& settings) {
    std::vector<std::string> bases = settings.bases;
    for (std::string& mirror : HeadMirrors(engine, settings))
        if (std::find(bases.begin(), bases.end(), mirror) == bases.end()) bases.push_back(std::move(mirror));
    return bases;
}

std::optional<FetchRequest> StaticHostFile(engine::Engine& engine, std::string_view path) {
    std::optional<cf::ObjectPathName> object = cf::ParseObjectPath(path);
    std::optional<StaticHostSettings> settings;
    try {
        settings = StaticHostSettings::Of(engine);
    } catch (const std::exception&) {
        // A host without a usable key serves no catalogue, so none of its objects either.
    }
    if (!object || !settings) return std::nullopt;
    FetchRequest request;
    auto next = std::make_shared<std::size_t>(0);
    request.make = [bases = StaticHostBases(engine, *settings), objectPath = std::string(object->objectPath),
                    next](engine::Engine& engine) {
        const std::string& base = bases[(*next)++ % bases.size()];
        return engine.GetService<engine::net::HttpClient>().Get(base + "/" + objectPath);
    };
    // A wrong body is tried once on the next base; wrong there too, it is reported.
    request.maxRefused = 2;
    return request;
}

engine::Task<std::optional<std::uint64_t>> PublishedSize(engine::Engine& engine, std::string_view path) {
    std::optional<cf::ObjectPathName> object = cf::ParseObjectPath(path);
    std::optional<StaticHostSettings> settings;
    try {
        settings = StaticHostSettings::Of(engine);
    } catch (const std::exception&) {
    }
    if (!object || !settings) co_return std::nullopt;
    // The committed head's shards are read and searched on a worker: a large catalogue's take a
    // while.
    auto search = engine::RunOnWorker([store = StaticStoreOf(engine), keys = settings->keys,
                                       digest = object->digest]() -> std::optional<std::uint64_t> {
        const std::optional<Store::Committed> current = store.Current(keys);
        if (!current) return std::nullopt;
        for (const cf::ShardRef& ref : current->head.shards) {
            const std::optional<cf::Bytes> raw = store.ReadContent(ref.content);
            try {
                if (raw)
                    if (std::optional<std::uint64_t> size = cf::SizeInShard(cf::AsText(*raw), digest)) return size;
            } catch (const cf::FormatError&) {
                // A shard that does not read names nothing.
            }
        }
        return std::nullopt;
    });
    co_return co_await search;
}
