#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/Card.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/PictureDecode.h"
#include "app/catalogue/PictureHealing.h"
#include "app/catalogue/PictureJobs.h"
#include "app/catalogue/PicturePrefetch.h"
#include "app/catalogue/PictureReads.h"
#include "app/catalogue/PictureTarget.h"
#include "app/catalogue/SHAKAL.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/core/WorkerPool.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/TextureRef.h"

enum class StorageFailure;

// The picture loader: supplies the pictures of catalogue entries to the card views and the
// detail screen. A picture lives in the storage account, as a file in the picture cache of the
// data folder (downloaded the first time it is needed, kept for good), and as a texture made
// from that file for one image element. The loader owns those textures and keeps them listed so
// that a new listing can release them all at once. Main thread only, apart from the cache file
// reads, picture decoding and writes, which run on the engine's worker threads.
//
// It is the entry point over parts with one job each: the key (PictureKey), the downloads under
// way, one job per key that later askers join and the last one to leave cancels (PictureJobs,
// which says who counts as an asker), the cache reads with their cancel handles (PictureReads),
// the decode step (PictureDecode), the target the pictures land on (PictureTarget), the
// pictures held for a listing's first screen (PicturePrefetch) and the downloads asked again
// after an outage (PictureHealing). What is left here is the order of the steps.
class LoadsCardManager : public engine::Behaviour {
    // Declared first: the public fields below are theirs.
    PictureTarget _target;
    PictureHealing _healing;

public:
    static constexpr int MaxRequestsPerDownload = 3;

    // The wait before a download's second request, doubled before each further one, unless
    // the service asks for longer with "Retry-After" (up to 5 minutes).
    double firstRequestRetryDelay = 0.5;
    // Downloads that failed while the service did not answer are asked again the next time a
    // request of the service succeeds, or this long after the first of them failed, doubled up
    // to maxHealDelay while they keep failing with no answer in between.
    double& firstHealDelay = _healing.firstDelay;
    double& maxHealDelay = _healing.maxDelay;

    // What an element shows when its picture cannot be had (none, damaged, or not now): set by
    // the scene (the app's art); a plain grey pixel when empty.
    engine::gfx::Image placeholderPicture;
    // Raised when pictures that failed for want of an answer are asked again. A card whose
    // record is among them claims it (ClaimRetry) and asks through its own refresh, so that only
    // cards on screen load; records nobody claims are loaded directly.
    engine::Event retryingFailed;

    // The textures LoadPicture has made since the last ClearCategoryPictures(), in the order made.
    std::vector<engine::gfx::TextureRef>& temporaryCacheTextures = _target.textures;
    // The run's catalogue (RunCatalogue), taken at the start step and followed when the run
    // switches to a newer one.
    std::shared_ptr<const JsonImgStruct::Content> data;

    std::vector<engine::gfx::TextureRef>& TemporaryTextures() { return temporaryCacheTextures; }
    void SetTemporaryTextures(std::vector<engine::gfx::TextureRef> textures) {
        temporaryCacheTextures = std::move(textures);
    }

    // Takes the run's catalogue into `data`, asks the texture store to release what nothing
    // holds any more, and has the data folder cleared of cache files no entry names and of
    // the temporaries of writers killed in an earlier run (CacheCleanup), on a thread of its own
    // (listing a folder of thousands of cached pictures must not hold up the picture reads).
    void Start() override;
    void OnCreate() override;
    // Cancels the downloads whose askers all went with their elements.
    void Update() override { _downloads.CancelUnwanted(); }
    bool NeedsFrames() const override { return false; }

    // Shows the record's picture: from the cache file (read and decoded on a worker thread, made
    // into a texture on the main thread) when there is one, else starts its download, which calls
    // LoadPicture again once the file is stored; with no local catalogue file it does nothing.
    // A cache file that cannot be read or decoded is removed and the picture fetched again;
    // when the fresh one does not decode either, or the service has no such picture (409),
    // the element shows a placeholder picture, so the card can open. Ends with an error when
    // the entry is not in `data`. `picture` is read and written only before the first suspension: from then on the
    // load goes by the record's weak element references, and an element destroyed meanwhile
    // gets nothing. Resumes on the main thread.
    engine::Task<> LoadPicture(Card& picture);
    // Copies the entry's name and description into the record and shows them on its labels.
    // Throws std::out_of_range when the entry is not in `data`.
    void LoadTexts(Card& picture);
    // Starts downloading the record's picture into the cache. A download of the same cache file
    // already under way takes the record along instead of making requests of its own. Throws
    // std::out_of_range when the entry is not in `data`, std::invalid_argument when it has no
    // picture path.
    void WebRequestTriggerAsync(Card& picture);
    // Holds the pictures of entries no card shows yet (category and position), those not
    // cached, starting the downloads not yet on their way: a listing asks for the pictures of
    // its first screen as it is made, before its cards are placed. A card that asks for one
    // later joins its download, or takes the picture it decoded, held until then. The holds of
    // entries left out of the next call go (an empty call lets them all go: the listing left
    // that region), and a download nobody else asks for is cancelled. An entry not in `data`,
    // or without a picture path, is left alone.
    void Prefetch(const std::vector<std::pair<std::string, int>>& entries);
    // The download with its requests: at most MaxRequestsPerDownload, each failure logged.
    engine::Routine DropBoxWebRequest(std::string cloudPath, std::string savePath, Card savePicture);

    // Releases one texture, listed or not; an empty or destroyed one is left alone.
    void ClearTexture(engine::gfx::TextureRef texture2D);
    // Releases every texture in the list and empties it.
    void ClearCategoryPictures();

    // The cache path of the record's picture (PictureKey): throws std::out_of_range when the
    // entry is not in `data`, std::invalid_argument when it has no picture path.
    std::string CachePath(const Card& picture) const;

    // Whether a download or a cache read under way will still write to this element (its
    // picture, or the texts of the record it came with). A card that lends its views to
    // others lets go of them first (LetGo) and then asks: only a read a worker is doing now
    // may still write.
    bool IsLoadingInto(const engine::ui::RawImage& image) const;
    // The element's card let go of it (its views went back, its tab or screen closed): the cache
    // reads for it that a worker has not yet done are skipped, it leaves the downloads it waits
    // for, which are cancelled when nobody else asks (PictureJobs), and nothing that failed is
    // asked again for it. A fast scroll passes many cards; each would otherwise keep a download
    // in the queue, and each decoded picture (1 MB at 512 x 512) until the main thread threw it
    // away, ahead of the cards where the scroll stops.
    void LetGo(const engine::ui::RawImage& image);

    // For tests: downloads under way, their totals, and records waiting to be asked again.
    size_t DownloadsInProgress() const { return _downloads.Size(); }
    size_t ReadsAhead() const { return _readingAhead.size(); }
    const PictureJobs::Counts& DownloadTotals() const { return _downloads.Totals(); }
    size_t WaitingToHeal() const { return _healing.Waiting(); }
    // Whether the record's download gave up for want of an answer and waits to be asked again.
    bool IsWaitingToHeal(const Card& picture) const { return _healing.IsWaiting(picture); }
    // Whether the element shows the placeholder rather than a picture.
    bool ShowsPlaceholder(const engine::ui::RawImage& image) const;
    // Inside retryingFailed: takes the element's record out of those to be loaded directly;
    // true when it was among them.
    bool ClaimRetry(const engine::ui::RawImage& image) { return _healing.Claim(image); }
    // Asks again, at once, every download that failed while the service did not answer.
    void HealNow() { _healing.Answered(); }

private:
    void CleanCache(bool withTemporaries);
    const JsonImgStruct::MainData& EntryOf(const Card& picture) const;
    engine::Task<> LoadFromCache(std::string path, Card picture, bool fetchedNow);
    // Reads and decodes a cached picture the listing asked for ahead of its cards, so that a
    // card asking at its first refresh finds it decoded or on its way (ReadsAhead) instead of
    // starting the read then.
    engine::Task<> ReadAhead(std::string path);
    // The end of a load, on the main thread: the decoded picture becomes the element's texture,
    // or the failure (the cache file's, `path`) removes the file and fetches the picture again
    // once, else shows the placeholder.
    void ShowDecoded(const std::string& path, Card& picture, PictureDecode::Outcome decoded, bool fetchedNow);
    // Starts the download of the record's picture as the job its key has now.
    void StartDownload(const Card& picture);
    // Gives the element a placeholder picture, one of ours like any other.
    void ShowPlaceholder(engine::Weak<engine::ui::RawImage> image);
    // The download came: stores it as the cache file, decodes it and shows it on every record
    // that waited.
    engine::Task<> StoreAndShow(std::string cloudPath, std::string savePath, std::vector<std::uint8_t> body,
                                std::shared_ptr<PictureJobs::Job> job);
    // The download gave up: the waiting records show the placeholder, and those whose failure
    // may pass wait to be asked again.
    void GiveUp(const std::string& savePath, StorageFailure failure, PictureJobs::Job& job);
    engine::Routine HealFailed();

    // Cache files fetched again because the cached one did not decode: a second failure to
    // decode shows the placeholder instead of fetching for ever.
    std::map<std::string, int> _refetched;
    // The pictures of a listing's first screen, held for its cards.
    PicturePrefetch _prefetched;
    // The cache reads ahead under way, by key, with the cards that asked meanwhile: the first
    // takes the picture, the others read the file themselves.
    std::map<std::string, std::vector<Card>> _readingAhead;
    // The downloads under way, by the cache file each will write.
    PictureJobs _downloads;
    // The cache reads under way, by the element each will set.
    PictureReads _reads;
    // The cache clean-ups' own thread, made at the first one, so that they never take one of the
    // engine's workers from the picture reads and decodes of the first screen. Clean-ups run one
    // after the other; the last member, so it finishes what is queued before the rest goes.
    std::unique_ptr<engine::WorkerPool> _cleaner;
};
