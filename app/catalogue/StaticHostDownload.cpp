#include "app/catalogue/StaticHostDownload.h"

#include <algorithm>
#include <sstream>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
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

// `bases`, then the mirrors `head` names that are not among them (a head that parsed names only
// http(s) addresses).
std::vector<std::string> WithMirrorsOf(std::vector<std::string> bases, const cf::Head& head) {
    for (const std::string& mirror : head.mirrors)
        if (std::string base = WithoutTrailingSlash(mirror); std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(std::move(base));
    return bases;
}

// The static host's settings; none when it is unset or has no usable key: such a host serves no
// catalogue, so none of its objects either.
std::optional<StaticHostSettings> UsableSettings(engine::Engine& engine) {
    try {
        return StaticHostSettings::Of(engine);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::filesystem::path StoreFolder(engine::Engine& engine) {
    return std::filesystem::path(RunCatalogue::LocalPath(engine)).parent_path() / "static";
}

struct Fetched {
    std::optional<std::vector<std::uint8_t>> bytes;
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
            fetched.bytes = std::move(answer.body);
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

namespace {

struct Staged {
    std::string error;  // empty once staged
    bool damaged = false;
};

// One shard fetched (whole or as a delta), rebuilt, checked against its content's digest and
// staged.
engine::Task<Staged> StageShard(engine::Engine& engine, Store& store, const std::vector<std::string>& bases,
                                ShardPlan plan) {
    Staged staged;
    if (plan.kind == ShardPlan::Kind::Keep) {
        // What an earlier run staged is checked again before it is read; a copy that no longer
        // matches is fetched anew.
        auto check = engine::RunOnWorker([file = store.ContentFile(plan.shard->content), content = plan.shard->content] {
            const std::optional<cf::Digest> digest = cf::Digest::OfFile(file);
            if (digest && *digest == content.sha256) return true;
            std::error_code error;
            std::filesystem::remove(file, error);
            return false;
        });
        if (co_await check) co_return staged;
        engine.GetLog().Warning("Static host: the stored shard of \"" + plan.shard->category +
                                "\" does not match its head; fetching it again");
        plan.kind = ShardPlan::Kind::Full;
        plan.fetch = plan.shard->object;
    }
    auto objectFetch = FetchObject(engine, bases, plan.fetch);
    Fetched object = co_await objectFetch;
    if (!object.bytes) {
        staged.error = "the shard of \"" + plan.shard->category + "\" could not be fetched: " + object.error;
        staged.damaged = object.damaged;
        co_return staged;
    }
    std::optional<cf::Bytes> base;
    if (plan.kind == ShardPlan::Kind::Delta) base = store.ReadContent(plan.base);
    const cf::ObjectRef content = plan.shard->content;
    // Decompressed or rebuilt, checked and written off the main thread: a large shard takes a
    // while. A whole one goes to its file as it is decompressed, never whole in memory.
    auto rebuild = engine::RunOnWorker([frame = std::move(*object.bytes), base = std::move(base), content, store] {
        Store device = store;
        if (base) {
            const cf::Bytes raw = cf::ApplyDelta(*base, frame, content.size);
            if (std::string mismatch = cf::Mismatch(raw, content); !mismatch.empty())
                throw cf::FormatError("its content does not match the head: " + mismatch);
            device.Stage(content, raw);
        } else {
            device.StageFrom(content, [&](const auto& sink) { cf::DecompressTo(frame, content.size, sink); });
        }
        return true;
    });
    try {
        co_await rebuild;
    } catch (const std::exception& e) {
        staged.error = "the shard of \"" + plan.shard->category + "\" was refused: " + e.what();
        staged.damaged = dynamic_cast<const cf::FormatError*>(&e) != nullptr ||
                         dynamic_cast<const std::invalid_argument*>(&e) != nullptr;
    }
    co_return staged;
}

// The other shards wait for the first screen's pictures, so as not to share the link with
// them: until no picture download is under way, a few frames after the first screen showed
// (its cards ask for their pictures then), or a reader needs one of the other categories; and
// no longer than FirstPicturesWait, so that a picture that stalls holds nothing back.
constexpr double FirstPicturesWait = 3.0;
constexpr std::int64_t PicturesLookEvery = 100'000'000;  // ns

engine::Task<> FirstPicturesSettled(engine::Engine& engine) {
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    const std::int64_t until = engine.TimeNanos() + static_cast<std::int64_t>(FirstPicturesWait * 1e9);
    // The frames in which the home screen starts, lists the open tab and its cards ask for their
    // pictures; then no frame needs to come until a download ends.
    for (int i = 0; i < 4 && catalogue.NeededNotArrived().empty(); ++i) co_await engine::WaitFrame{};
    engine::WaitUntil settled{[&engine, &catalogue, until] {
                                  if (!catalogue.NeededNotArrived().empty() || engine.TimeNanos() >= until) return true;
                                  MainManager* main = MainManager::MainInstance();
                                  LoadsCardManager* pictures = main ? main->PictureLoadManager() : nullptr;
                                  return !pictures || pictures->DownloadsInProgress() == 0;
                              },
                              // A picture's download ends in a frame of its own, but its count
                              // may drop after that frame's look: it is looked at again a few
                              // times a second, never past the limit.
                              [&engine, until] { return std::min(until, engine.TimeNanos() + PicturesLookEvery); }};
    co_await settled;
}

// A catalogue of every category the head names, the entries of none.
RunCatalogue::Content Unfilled(const cf::Head& head) {
    RunCatalogue::Content content;
    content.AllData.emplace();
    for (const cf::ShardRef& shard : head.shards) content.AllData->Add(shard.category, {});
    return content;
}

// The open category's shard, read into a catalogue that names every category of the head.
// An error when it could not be had: nothing is shown then.
engine::Task<Staged> StageFirstScreen(engine::Engine& engine, Store& store, const std::vector<std::string>& bases,
                                      const cf::Head& head, const std::vector<ShardPlan>& plans) {
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    if (!plans.empty()) {
        auto stage = StageShard(engine, store, bases, plans.front());
        const Staged staged = co_await stage;
        if (!staged.error.empty()) co_return staged;
    }
    std::vector<RunCatalogue::AwaitedCategory> awaited;
    for (const cf::ShardRef& shard : head.shards) awaited.push_back({shard.category, shard.entries});
    catalogue.SetArriving(Unfilled(head), std::move(awaited));
    if (plans.empty()) co_return Staged{};
    const std::string open = plans.front().shard->category;
    catalogue.Arrived(open, store.ContentFile(plans.front().shard->content));
    catalogue.Need(open);
    engine::WaitUntil read{[&] { return catalogue.StateOf(open) != RunCatalogue::CategoryState::Loading; },
                           engine::NeverByItself};
    co_await read;
    if (catalogue.StateOf(open) == RunCatalogue::CategoryState::Failed)
        co_return Staged{"the shard of \"" + open + "\" does not read: " + catalogue.FailureOf(open), true};
    co_return Staged{};
}

// A first start: the first screen needs the open category's shard alone (plans.front()); the
// run's catalogue takes the others' entries as their shards come, a category a reader waits
// for first, and one that failed again when the user asks for it (its tab's Retry). Ends once
// every shard is staged; an error only when the open category's could not be had.
engine::Task<Staged> StageAroundFirstScreen(engine::Engine& engine, Store& store, const std::vector<std::string>& bases,
                                            const cf::Head& head, const std::vector<ShardPlan>& plans,
                                            const std::function<void()>& firstScreen) {
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    auto first = StageFirstScreen(engine, store, bases, head, plans);
    const Staged staged = co_await first;
    if (!staged.error.empty()) co_return staged;
    if (firstScreen) firstScreen();

    std::vector<ShardPlan> pending, failed;
    for (std::size_t i = 1; i < plans.size(); ++i) {
        if (plans[i].kind != ShardPlan::Kind::Keep) {
            pending.push_back(plans[i]);
            continue;
        }
        auto check = StageShard(engine, store, bases, plans[i]);
        if (const Staged kept = co_await check; kept.error.empty())
            catalogue.Arrived(plans[i].shard->category, store.ContentFile(plans[i].shard->content));
        else
            pending.push_back(plans[i]);
    }
    if (!pending.empty()) {
        auto settled = FirstPicturesSettled(engine);
        co_await settled;
    }
    auto needed = [&catalogue](const ShardPlan& plan) {
        const std::vector<std::string> names = catalogue.NeededNotArrived();
        return std::find(names.begin(), names.end(), plan.shard->category) != names.end();
    };
    while (!pending.empty() || !failed.empty()) {
        if (pending.empty()) {
            engine::WaitUntil asked{[&] { return std::any_of(failed.begin(), failed.end(), needed); },
                                    engine::NeverByItself};
            co_await asked;
            auto again = std::stable_partition(failed.begin(), failed.end(), needed);
            pending.assign(failed.begin(), again);
            failed.erase(failed.begin(), again);
        }
        auto next = std::find_if(pending.begin(), pending.end(), needed);
        if (next == pending.end()) next = pending.begin();
        const ShardPlan plan = *next;
        pending.erase(next);
        auto stage = StageShard(engine, store, bases, plan);
        const Staged later = co_await stage;
        if (later.error.empty()) {
            catalogue.Arrived(plan.shard->category, store.ContentFile(plan.shard->content));
        } else {
            catalogue.FailedToArrive(plan.shard->category, later.error);
            failed.push_back(plan);
        }
    }
    co_return Staged{};
}

}  // namespace

engine::Task<StaticUpdate> UpdateFromStaticHost(engine::Engine& engine, StaticHostSettings settings, bool commit,
                                                std::function<void()> firstScreen) {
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
        const std::vector<std::string> bases = WithMirrorsOf(settings.bases, head);
        // The home screen opens the catalogue's first category.
        const std::string open = head.shards.empty() ? std::string() : head.shards.front().category;
        std::vector<ShardPlan> plans = store.Plan(head, current, open);
        RunCatalogue& catalogue = RunCatalogue::Of(engine);
        if (commit) {
            auto staging = StageAroundFirstScreen(engine, store, bases, head, plans, firstScreen);
            const Staged staged = co_await staging;
            if (!staged.error.empty()) {
                update.error = staged.error;
                update.damaged = staged.damaged;
                co_return update;
            }
            // Everything is staged: the commit, the head last, off the main thread.
            const std::string localPath = catalogue.LocalPath();
            auto committing = engine::RunOnWorker([store, checked, signatureFile = answer.signatureFile,
                                                   headBody = *body.bytes, head, etag = answer.etag, localPath,
                                                   keys = settings.keys] {
                Store device = store;
                device.Commit(checked, signatureFile, headBody, head, etag, localPath);
                if (std::optional<Store::Committed> now = device.Current(keys)) device.Prune(*now);
                return true;
            });
            co_await committing;
            update.outcome = StaticUpdate::Outcome::Committed;
        } else {
            for (const ShardPlan& plan : plans) {
                auto stage = StageShard(engine, store, bases, plan);
                Staged staged = co_await stage;
                if (!staged.error.empty()) {
                    update.error = staged.error;
                    update.damaged = staged.damaged;
                    co_return update;
                }
            }
            // One buffer, read where it lies: the parsed catalogue's texts view it.
            auto bytes = std::make_shared<std::vector<std::uint8_t>>();
            std::size_t expected = RunCatalogue::Content::ReadPadding + 64;
            for (const cf::ShardRef& shard : head.shards) expected += shard.content.size;
            bytes->reserve(expected);
            store.AssembleTo(head, [&](std::string_view piece) { bytes->insert(bytes->end(), piece.begin(), piece.end()); });
            const std::size_t size = bytes->size();
            bytes->resize(size + RunCatalogue::Content::ReadPadding);
            auto parsed = RunCatalogue::ParseOnWorker(engine, bytes, size);
            RunCatalogue::Parsed content = co_await parsed;
            if (!content.content) throw cf::FormatError("the new catalogue does not read: " + content.error);
            store.StagePending(checked, answer.signatureFile, *body.bytes, answer.etag);
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), size);
            catalogue.KeepAside(text, Store::CatalogueTag(checked.pointer.head), std::move(*content.content));
            update.outcome = StaticUpdate::Outcome::Staged;
        }
    } catch (const std::exception& e) {
        update.error = e.what();
        update.outcome = StaticUpdate::Outcome::Failed;
        // A head signed by a key the app does not trust, or one that does not read, came whole:
        // it is not a connection to blame.
        update.damaged = dynamic_cast<const cf::SignatureError*>(&e) != nullptr ||
                         dynamic_cast<const cf::FormatError*>(&e) != nullptr;
    }
    co_return update;
}

namespace {

// The committed head, read again only when the device's head changes: every picture download
// asks for its mirrors.
std::optional<cf::Head> CommittedHead(engine::Engine& engine, const StaticHostSettings& settings) {
    struct Known {
        std::filesystem::path folder;
        std::string signatureFile;
        std::vector<catalogue_format::PublicKey> keys;
        std::optional<cf::Head> head;
    };
    static Known known;
    const std::filesystem::path folder = StoreFolder(engine);
    std::string signatureFile;
    try {
        signatureFile = engine::ReadWholeFile((folder / cf::HeadFileName).string());
    } catch (const std::exception&) {
        return std::nullopt;  // nothing committed yet
    }
    if (known.folder != folder || known.signatureFile != signatureFile || known.keys != settings.keys) {
        std::optional<Store::Committed> current = Store(folder).Current(settings.keys);
        known = Known{folder, std::move(signatureFile), settings.keys,
                      current ? std::optional(std::move(current->head)) : std::nullopt};
    }
    return known.head;
}

}  // namespace

std::vector<std::string> StaticHostBases(engine::Engine& engine, const StaticHostSettings& settings) {
    const std::optional<cf::Head> head = CommittedHead(engine, settings);
    return head ? WithMirrorsOf(settings.bases, *head) : settings.bases;
}

std::optional<FetchRequest> StaticHostFile(engine::Engine& engine, std::string_view path) {
    const std::optional<cf::ObjectPathName> object = cf::ParseObjectPath(path);
    const std::optional<StaticHostSettings> settings = UsableSettings(engine);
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
    const std::optional<cf::ObjectPathName> object = cf::ParseObjectPath(path);
    const std::optional<StaticHostSettings> settings = UsableSettings(engine);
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
