#include "app/catalogue/LoadsCardManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/catalogue/CacheCleanup.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/SHAKAL.h"
#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue/StorageFetch.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/platform/Paths.h"
#include "engine/ui/RawImage.h"

namespace fs = std::filesystem;

namespace {

// Whether the bytes begin as a picture the texture maker takes: a PKM container, a PNG or a
// JPEG. A cached picture is never replaced, so an answer that is something else (a captive
// portal's page sent with 200, say) must not become the entry's picture for good.
bool LooksLikePicture(const std::vector<std::uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<std::uint8_t> prefix) {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    return startsWith({0x50, 0x4B, 0x4D, 0x20, 0x32, 0x30}) ||              // "PKM 20"
           startsWith({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) ||  // PNG
           startsWith({0xFF, 0xD8, 0xFF});                                  // JPEG
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::string LoadsCardManager::CachePath(const Card& picture) const {
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    if (!entry.ImgPath || entry.ImgPath->empty())
        throw std::invalid_argument("Entry " + std::to_string(picture.cardIndex) + " of \"" + picture.cardCategory +
                                    "\" has no picture path");
    return GetEngine().GetService<engine::Paths>().dataDir + "/" + PictureKey::CacheFileName(*entry.ImgPath);
}

void LoadsCardManager::OnCreate() {
    // The service answers again: what failed while it did not is asked again now.
    DropboxHelper::serviceAnswered().AddListener(*this, [this] { _healing.Answered(); });
}

void LoadsCardManager::Start() {
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    data = catalogue.Current();
    if (auto* store = GetEngine().FindService<engine::gfx::TextureStore>()) store->UnloadUnused();
    CleanCache(true);
    catalogue.changed.AddListener(*this, [this] {
        data = RunCatalogue::Of(GetEngine()).Current();
        CleanCache(false);
    });
    // A category that came after the first screen: its entries' pictures are found from now on.
    catalogue.categoryChanged.AddListener(*this, [this] { data = RunCatalogue::Of(GetEngine()).Current(); });
    StartRoutine(HealFailed());
}

void LoadsCardManager::CleanCache(bool withTemporaries) {
    CacheCleanup::Job job;
    job.dataDir = GetEngine().GetService<engine::Paths>().dataDir;
    // Until every category is in, the pictures of those to come look unnamed: none is removed.
    if (RunCatalogue::Of(GetEngine()).Complete()) job.catalogue = data;
    job.withTemporaries = withTemporaries;
    // A file's time comes from the kernel's coarse clock, a tick behind this one: a download's
    // temporary made just after this moment may read as older. Only what is older by a margin
    // counts as an earlier run's.
    job.startedBefore = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    if (!_cleaner) _cleaner = std::make_unique<engine::WorkerPool>(1);
    _cleaner->Submit([job = std::move(job), &log = GetEngine().GetLog()] {
        const CacheCleanup::Result result = CacheCleanup::Run(job);
        if (result.removedPictures + result.removedTemporaries > 0)
            log.Info("Cache cleanup: removed " + std::to_string(result.removedPictures) +
                     " cached picture(s) no entry names and " + std::to_string(result.removedTemporaries) +
                     " temporary file(s) of earlier runs");
    });
}

engine::Routine LoadsCardManager::HealFailed() {
    for (;;) {
        engine::Engine& engine = GetEngine();
        co_await engine::WaitUntil{[this, &engine] { return _healing.Due(engine.TimeNanos()); },
                                   [this] { return _healing.DueAt(); }};
        PictureHealing::Round round = _healing.TakeRound();
        std::vector<Card> asked;
        for (Card& record : round.records) {
            // A card that went, or that has its picture by now, needs nothing. One that
            // shows the placeholder meanwhile gives it back, to load the picture as any.
            if (!record.cardImg || IsLoadingInto(*record.cardImg)) continue;
            if (ShowsPlaceholder(*record.cardImg))
                ClearTexture(record.cardImg->TextureHandle());
            else if (record.HasPicture())
                continue;
            asked.push_back(std::move(record));
        }
        const size_t count = asked.size();
        // A card asks through its own refresh, which loads the picture only while the card is
        // on screen (it claims its record); any other element (the detail screen's) asks
        // directly, through the cache first, as another load may have stored it meanwhile.
        std::vector<Card> direct = _healing.Offer(std::move(asked), [this] { retryingFailed.Invoke(); });
        for (Card& record : direct) {
            if (!record.cardImg) continue;
            try {
                StartTask(LoadPicture(record));
            } catch (const std::exception& e) {
                GetLog().Error(e.what(), &GetObject());
            }
        }
        if (count > 0)
            GetLog().Info("Asking again for " + std::to_string(count) + " picture(s) that failed " +
                              (round.answered ? "before the storage service answered again" : "earlier"),
                          &GetObject());
    }
}

const JsonImgStruct::MainData& LoadsCardManager::EntryOf(const Card& picture) const {
    if (!data || !data->AllData) throw std::out_of_range("The picture loader has no catalogue");
    const auto* entries = data->AllData->Find(picture.cardCategory);
    if (!entries) throw std::out_of_range("No category \"" + picture.cardCategory + "\" in the catalogue");
    if (picture.cardIndex < 0 || static_cast<size_t>(picture.cardIndex) >= entries->size())
        throw std::out_of_range("No entry " + std::to_string(picture.cardIndex) + " in the category \"" +
                                picture.cardCategory + "\" of " + std::to_string(entries->size()) + " entries");
    return (*entries)[static_cast<size_t>(picture.cardIndex)];
}

engine::Task<> LoadsCardManager::LoadPicture(Card& picture) {
    const std::string catalogue = RunCatalogue::LocalPath(GetEngine());
    // No catalogue yet: nothing to find the picture by, and nothing to ask for.
    if (!data && !FileExists(catalogue)) co_return;
    // An entry without a picture shows the placeholder, and its card opens like any other.
    if (const JsonImgStruct::MainData& entry = EntryOf(picture); !entry.ImgPath || entry.ImgPath->empty()) {
        if (picture.cardName) LoadTexts(picture);
        ShowPlaceholder(picture.cardImg);
        co_return;
    }
    std::string path = CachePath(picture);
    if (std::optional<SHAKAL::Decoded> decoded = _prefetched.Take(path)) {
        if (picture.cardName) LoadTexts(picture);
        ShowDecoded(path, picture, {std::move(decoded), ""}, true);
        co_return;
    }
    if (auto ahead = _readingAhead.find(path); ahead != _readingAhead.end()) {
        if (picture.cardName) LoadTexts(picture);
        ahead->second.push_back(picture);
        co_return;
    }
    if (FileExists(path)) {
        if (picture.cardName) LoadTexts(picture);
        co_await LoadFromCache(std::move(path), picture, false);
        co_return;
    }
    // The catalogue in hand serves when its file went with a deleted data folder.
    if (data || FileExists(catalogue)) WebRequestTriggerAsync(picture);
}

engine::Task<> LoadsCardManager::LoadFromCache(std::string path, Card picture, bool fetchedNow) {
    engine::Weak<engine::ui::RawImage> image = picture.cardImg;
    // Cancelled when the card lets the element go; the element counts as loaded into until the
    // read ends, however it ends.
    PictureReads::Handle read = _reads.Begin(image.Get());
    // The file is read and decoded on a worker: a picture's decoding took a frame's time on the
    // main thread. Only handing the decoded bytes to the store happens here, without a copy;
    // the renderer spreads the uploads over frames. A named awaitable: g++ 12 destroys a
    // temporary's captures twice inside co_await.
    const SHAKAL::Limits limits = SHAKAL::LimitsOf(GetEngine().GetService<engine::gfx::TextureStore>());
    auto decode = engine::RunOnWorker([path, limits, wanted = read.Flag()] {
        return wanted->load() ? std::optional(PictureDecode::FromFile(path, limits)) : std::nullopt;
    });
    std::optional<PictureDecode::Outcome> outcome = co_await decode;
    // The card may have gone while the file was read; its element then gets nothing.
    if (!image || !outcome) co_return;
    ShowDecoded(path, picture, std::move(*outcome), fetchedNow);
}

engine::Task<> LoadsCardManager::ReadAhead(std::string path) {
    const SHAKAL::Limits limits = SHAKAL::LimitsOf(GetEngine().GetService<engine::gfx::TextureStore>());
    auto decode = engine::RunOnWorker([path, limits] { return PictureDecode::FromFile(path, limits); });
    PictureDecode::Outcome outcome = co_await decode;
    std::vector<Card> asked = std::move(_readingAhead.at(path));
    _readingAhead.erase(path);
    std::erase_if(asked, [](const Card& card) { return !card.cardImg; });
    if (asked.empty()) {
        // Kept for the card that asks next; a file that does not decode is that card's to
        // read (and to replace) itself.
        _prefetched.Landed(path, std::move(outcome.picture));
        co_return;
    }
    _prefetched.Landed(path, std::nullopt);
    const bool decoded = outcome.picture.has_value();
    ShowDecoded(path, asked.front(), std::move(outcome), false);
    for (std::size_t i = 1; i < asked.size(); ++i) {
        if (decoded && FileExists(path))
            StartTask(LoadFromCache(path, asked[i], false));
        else
            WebRequestTriggerAsync(asked[i]);  // joins the download that replaces the file
    }
}

void LoadsCardManager::ShowDecoded(const std::string& path, Card& picture, PictureDecode::Outcome decoded,
                                   bool fetchedNow) {
    engine::Weak<engine::ui::RawImage> image = picture.cardImg;
    if (!image) return;
    std::string failure = std::move(decoded.failure);
    engine::gfx::TextureRef texture;
    if (decoded.picture) {
        try {
            texture = SHAKAL::Adopt(GetEngine().GetService<engine::gfx::TextureStore>(), std::move(*decoded.picture));
            if (!texture) failure = "holds no picture";
        } catch (const std::exception& e) {
            failure = std::string("does not decode (") + e.what() + ")";
        }
    }
    if (!failure.empty()) {
        // A damaged cache file would block its entry for good: it goes, and the picture is
        // fetched again, once; a fresh file that fails as well gets the placeholder.
        std::error_code ec;
        fs::remove(path, ec);
        const int tries = ++_refetched[path];
        const bool giveUp = tries > 1 || fetchedNow;
        GetLog().Warning(
            "The cached picture " + path + " " + failure + (giveUp ? "; showing a placeholder" : "; fetching it again"),
            &GetObject());
        if (giveUp) {
            ShowPlaceholder(image);
            return;
        }
        WebRequestTriggerAsync(picture);
        return;
    }
    _refetched.erase(path);
    _target.Show(*image, std::move(texture));
}

void LoadsCardManager::ShowPlaceholder(engine::Weak<engine::ui::RawImage> image) {
    _target.ShowPlaceholder(GetEngine().FindService<engine::gfx::TextureStore>(), placeholderPicture, image);
}

bool LoadsCardManager::ShowsPlaceholder(const engine::ui::RawImage& image) const {
    return _target.ShowsPlaceholder(image);
}

void LoadsCardManager::LoadTexts(Card& picture) {
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    picture.nameString = entry.Name.value_or("");
    picture.descriptionString = entry.Description.value_or("");
    picture.ApplyTexts();
}

void LoadsCardManager::Prefetch(const std::vector<std::pair<std::string, int>>& entries) {
    // A listing made as the main UI shows comes before this loader's start step.
    if (!data) data = RunCatalogue::Of(GetEngine()).TryCurrent();
    std::vector<std::string> keys;
    // The record of each key's first entry, to start its download by.
    std::map<std::string, Card> records;
    for (const auto& [category, index] : entries) {
        Card record;
        record.cardCategory = category;
        record.cardIndex = index;
        try {
            const JsonImgStruct::MainData& entry = EntryOf(record);
            if (!entry.ImgPath || entry.ImgPath->empty()) continue;
            std::string path = CachePath(record);
            keys.push_back(path);
            records.try_emplace(std::move(path), std::move(record));
        } catch (const std::out_of_range&) {
            // Not in the catalogue in hand: the card that shows it finds out.
        }
    }
    const std::vector<std::string> dropped = _prefetched.Replace(keys, [this, &records](const std::string& path) {
        if (FileExists(path)) {
            if (_readingAhead.try_emplace(path).second) StartTask(ReadAhead(path));
            return true;
        }
        if (_downloads.Hold(path)) StartDownload(records.at(path));
        return true;
    });
    for (const std::string& path : dropped) _downloads.Unhold(path);
}

void LoadsCardManager::WebRequestTriggerAsync(Card& picture) {
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    picture.nameString = entry.Name.value_or("");
    std::string savePath = CachePath(picture);

    // One download per cache file: a record asking while it runs waits for the same file.
    if (_downloads.Join(savePath, picture)) StartDownload(picture);
}

void LoadsCardManager::StartDownload(const Card& picture) {
    StartRoutine(DropBoxWebRequest(std::string(*EntryOf(picture).ImgPath), CachePath(picture), picture));
}

engine::Routine LoadsCardManager::DropBoxWebRequest(std::string cloudPath, std::string savePath, Card savePicture) {
    // The key's job, which the caller started; called alone, the routine makes it.
    std::shared_ptr<PictureJobs::Job> job = _downloads.Find(savePath);
    if (!job) {
        _downloads.Join(savePath, savePicture);
        job = _downloads.Find(savePath);
    }
    // However the routine ends (done, out of attempts, an error, or stopped with its object),
    // the cache file is no longer being fetched.
    struct Done {
        engine::Weak<LoadsCardManager> loader;
        std::string path;
        std::shared_ptr<PictureJobs::Job> job;
        ~Done() {
            if (loader) loader->_downloads.End(path, *job);
        }
    } done{this, savePath, job};

    engine::Engine& engine = GetEngine();
    FetchRequest request = StaticHostFile(engine, cloudPath).value_or(StorageFile(cloudPath));
    // The job's last asker leaving cancels the fetch through it.
    request.control = job->control;
    request.onFailed = [this, &cloudPath](const engine::net::HttpRequest& failed) {
        GetLog().Warning("Quill741 Fail to load " + cloudPath + "\nQQuill741 error " + failed.Error(), &GetObject());
    };
    request.accept = [this, &cloudPath](const FetchResult& answer) {
        // A static host's picture must be the object its path names.
        if (std::string mismatch = DropboxHelper::ObjectMismatch(cloudPath, answer.body); !mismatch.empty()) {
            GetLog().Error("Quill741 " + cloudPath + " was refused: " + mismatch, &GetObject());
            return false;
        }
        if (LooksLikePicture(answer.body)) return true;
        GetLog().Warning("Quill741 Fail to load " + cloudPath + "\nQQuill741 error the answer is not a picture (" +
                             std::to_string(answer.body.size()) + " bytes)",
                         &GetObject());
        return false;
    };
    FetchPolicy policy = FetchPolicy::Picture();
    policy.maxRequests = MaxRequestsPerDownload;
    policy.firstRetryDelay = firstRequestRetryDelay;
    policy.storageToken = !DropboxHelper::IsStaticHostObject(engine, cloudPath);
    // Why the download failed; a missing or damaged picture is not asked for again later.
    StorageFailure failure = StorageFailure::NoConnection;
    std::optional<FetchResult> answer;
    try {
        answer = co_await Fetch(engine, policy, std::move(request));
    } catch (const StorageError& e) {
        failure = e.failure;
    }
    // Cancelled: nobody asks any more, and the job has left the map already.
    if (!answer && failure == StorageFailure::Cancelled) co_return;
    if (!answer) {
        GiveUp(savePath, failure, *job);
        co_return;
    }
    PictureJobs::Answered(*job);
    co_await StoreAndShow(std::move(cloudPath), std::move(savePath), std::move(answer->body), std::move(job));
}

engine::Task<> LoadsCardManager::StoreAndShow(std::string cloudPath, std::string savePath,
                                              std::vector<std::uint8_t> body, std::shared_ptr<PictureJobs::Job> job) {
    // Stored in the cache and decoded from the bytes in hand in one trip to a worker, so that
    // the picture shows in the frame the worker finishes.
    const SHAKAL::Limits limits = SHAKAL::LimitsOf(GetEngine().GetService<engine::gfx::TextureStore>());
    struct Stored {
        std::string writeError;
        PictureDecode::Outcome decoded;
    };
    auto store = engine::RunOnWorker([savePath, limits, body = std::move(body)] {
        Stored stored;
        try {
            engine::WriteFileAtomically(savePath, body.data(), body.size());
        } catch (const std::exception& e) {
            stored.writeError = e.what();
            return stored;
        }
        stored.decoded = PictureDecode::FromBytes(body, limits);
        return stored;
    });
    Stored stored = co_await store;
    std::vector<Card> waiting = _downloads.Finish(savePath, *job);
    if (!stored.writeError.empty()) {
        // Nothing to read it back from: the picture is shown as the placeholder, and asked for
        // again at the next load.
        GetLog().Error("Quill741 Fail to store " + cloudPath + ": " + stored.writeError, &GetObject());
        for (Card& record : waiting) ShowPlaceholder(record.cardImg);
        _prefetched.Landed(savePath, std::nullopt);
        co_return;
    }
    // The first record still showing takes the decoded picture; any other reads the file, since
    // every element holds a texture of its own.
    bool decodedTaken = false;
    for (Card& record : waiting) {
        if (!record.cardImg) continue;
        if (record.cardName) LoadTexts(record);
        if (!decodedTaken) {
            decodedTaken = true;
            ShowDecoded(savePath, record, std::move(stored.decoded), true);
            continue;
        }
        StartTask(LoadFromCache(savePath, record, true));
    }
    // Asked for before any card: held for the card that asks next.
    const bool untaken = !decodedTaken && stored.decoded.picture && stored.decoded.failure.empty();
    _prefetched.Landed(savePath, untaken ? std::move(stored.decoded.picture) : std::nullopt);
}

void LoadsCardManager::GiveUp(const std::string& savePath, StorageFailure failure, PictureJobs::Job& job) {
    std::vector<Card> waiting = _downloads.Finish(savePath, job);
    _prefetched.Landed(savePath, std::nullopt);
    if (!MayPass(failure) && failure != StorageFailure::Refused) {
        // The service has no such picture, or sends something that is none (or more than a
        // picture can be): the card shows the placeholder and can open.
        for (Card& record : waiting) ShowPlaceholder(record.cardImg);
        return;
    }
    // The service did not answer, or refused: the card shows the placeholder (and can open),
    // and the picture is asked for again once the service answers, or after a while.
    std::erase_if(waiting, [](const Card& record) { return !record.cardImg; });
    for (Card& record : waiting)
        if (!record.HasPicture()) ShowPlaceholder(record.cardImg);
    _healing.Add(savePath, std::move(waiting), GetEngine().TimeNanos());
}

void LoadsCardManager::LetGo(const engine::ui::RawImage& image) {
    for (auto& [path, asked] : _readingAhead)
        std::erase_if(asked, [&image](const Card& card) { return card.cardImg.Get() == &image; });
    _reads.Drop(image);
    _downloads.Leave(image);
    _healing.Forget(image);
}

bool LoadsCardManager::IsLoadingInto(const engine::ui::RawImage& image) const {
    for (const auto& [path, asked] : _readingAhead)
        for (const Card& card : asked)
            if (card.cardImg.Get() == &image) return true;
    return _reads.IsReading(image) || _downloads.IsLoadingInto(image);
}

void LoadsCardManager::ClearTexture(engine::gfx::TextureRef texture2D) { _target.Release(std::move(texture2D)); }

void LoadsCardManager::ClearCategoryPictures() { _target.ReleaseAll(); }
