#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/home/Card.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Task.h"
#include "engine/gfx/TextureRef.h"

// The picture loader: supplies the pictures of catalogue entries to the card views and the
// detail screen. A picture lives in the storage account, as a file in the picture cache of the
// data folder (downloaded the first time it is needed, kept for good), and as a texture made
// from that file for one image element. The loader owns those textures and keeps them listed so
// that a new listing can release them all at once. Main thread only, apart from the cache file
// reads, picture decoding and writes, which run on the engine's worker threads.
class LoadsCardManager : public engine::Behaviour {
public:
    static constexpr int MaxRequestsPerDownload = 3;

    // The textures LoadPicture has made since the last ClearCategoryPictures(), in the order made.
    std::vector<engine::gfx::TextureRef> temporaryCacheTextures;
    // The run's catalogue (RunCatalogue), taken at the start step and followed when the run
    // switches to a newer one.
    std::shared_ptr<const JsonImgStruct::Content> data;

    std::vector<engine::gfx::TextureRef>& TemporaryTextures() { return temporaryCacheTextures; }
    void SetTemporaryTextures(std::vector<engine::gfx::TextureRef> textures) {
        temporaryCacheTextures = std::move(textures);
    }

    // Takes the run's catalogue into `data`, asks the texture store to release what nothing
    // holds any more, and has the data folder cleared of cache files no entry names and of
    // the temporaries of writers killed in an earlier run (CacheCleanup), on a worker thread.
    void Start() override;

    // Shows the record's picture: from the cache file (read and decoded on a worker thread, made
    // into a texture on the main thread) when there is one, else starts its download, which calls
    // LoadPicture again once the file is stored; with no local catalogue file it does nothing.
    // Ends with an error when the cache file cannot be read or decoded, or the entry is not in
    // `data`. `picture` is read and written only before the first suspension: from then on the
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
    // The download with its requests: at most MaxRequestsPerDownload, each failure logged.
    engine::Routine DropBoxWebRequest(std::string cloudPath, std::string savePath, Card savePicture);

    // Releases one texture, listed or not; an empty or destroyed one is left alone.
    void ClearTexture(engine::gfx::TextureRef texture2D);
    // Releases every texture in the list and empties it.
    void ClearCategoryPictures();

    // The cache file name of an entry's picture: the category name with every byte other than
    // ASCII letters, digits, space, "-" and "_" written as "%XX", then "#" (which the encoded
    // name never holds), the position in decimal, "-" and eight hex digits of a hash of the
    // picture path (left out when the entry has none), and ".png". So names cannot collide,
    // cannot reach outside the data folder and stay recognisable, and an entry whose picture
    // path changed fetches its own picture; a name too long for a file name keeps its head and
    // gains "~" and a hash of the whole name.
    static std::string CacheFileName(std::string_view category, int index, std::string_view imgPath);
    // The cache path of the record's entry; throws std::out_of_range when it is not in `data`.
    std::string CachePath(const Card& picture) const;

    // Whether a download or a cache read under way will still write to this element (its
    // picture, or the texts of the record it came with). A card that lends its views to
    // others asks before it gives them back.
    bool IsLoadingInto(const engine::ui::RawImage& image) const;

    // For tests: downloads under way.
    size_t DownloadsInProgress() const { return _downloads.size(); }

private:
    void CleanCache(bool withTemporaries);
    const JsonImgStruct::MainData& EntryOf(const Card& picture) const;
    engine::Task<> LoadFromCache(std::string path, engine::Weak<engine::ui::RawImage> image);

    // Records waiting for the cache file each download will write, by its path.
    std::map<std::string, std::vector<Card>> _downloads;
    // Cache reads under way, by the element they will set.
    std::map<const engine::ui::RawImage*, int> _readsInFlight;
};
