#include "app/catalogue/LoadsCardManager.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "app/catalogue/CacheCleanup.h"
#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/SHAKAL.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "engine/platform/Paths.h"
#include "engine/ui/RawImage.h"

namespace fs = std::filesystem;

namespace {

// Long enough for any category name a person writes, short enough that the whole file name
// stays far below the 255 bytes file systems allow.
constexpr size_t MaxEncodedName = 160;
constexpr size_t KeptHeadOfLongName = 140;

bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
}

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::generic_category().message(errno));
    // One read of the size the file has: a stream iterator goes a byte at a time, which cost
    // more than decoding a compressed picture.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    char more[4096];
    while (in.read(more, sizeof more) || in.gcount() > 0) bytes.insert(bytes.end(), more, more + in.gcount());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

// Whether the bytes begin as a picture the texture maker takes: a PKM container, a PNG or a
// JPEG. A cached picture is never replaced, so an answer that is something else (a captive
// portal's page sent with 200, say) must not become the entry's picture for good.
bool LooksLikePicture(const std::vector<std::uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<std::uint8_t> prefix) {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    return startsWith({0x50, 0x4B, 0x4D, 0x20, 0x32, 0x30}) ||                     // "PKM 20"
           startsWith({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) ||         // PNG
           startsWith({0xFF, 0xD8, 0xFF});                                         // JPEG
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::string LoadsCardManager::CacheFileName(std::string_view category, int index, std::string_view imgPath) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(category.size() + 16);
    for (unsigned char c : category) {
        if (KeptAsIs(c)) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += Hex[c >> 4];
            name += Hex[c & 15];
        }
    }
    if (name.size() > MaxEncodedName) {
        size_t cut = KeptHeadOfLongName;
        // Never cut an escape in two.
        if (name[cut - 1] == '%') cut -= 1;
        else if (name[cut - 2] == '%') cut -= 2;
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(category)));
        name.resize(cut);
        name += hash;
    }
    name += '#';
    name += std::to_string(index);
    if (!imgPath.empty()) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "-%08llx", static_cast<unsigned long long>(Fnv1a(imgPath) & 0xFFFFFFFFull));
        name += hash;
    }
    name += ".png";
    return name;
}

std::string LoadsCardManager::CachePath(const Card& picture) const {
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    return GetEngine().GetService<engine::Paths>().dataDir + "/" +
           CacheFileName(picture.cardCategory, picture.cardIndex, entry.ImgPath.value_or(""));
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
}

void LoadsCardManager::CleanCache(bool withTemporaries) {
    CacheCleanup::Job job;
    job.dataDir = GetEngine().GetService<engine::Paths>().dataDir;
    job.catalogue = data;
    job.withTemporaries = withTemporaries;
    job.startedBefore = fs::file_time_type::clock::now();
    engine::Engine& engine = GetEngine();
    engine.SubmitWork([job = std::move(job), &log = engine.GetLog()] {
        const CacheCleanup::Result result = CacheCleanup::Run(job);
        if (result.removedPictures + result.removedTemporaries > 0)
            log.Info("Cache cleanup: removed " + std::to_string(result.removedPictures) +
                     " cached picture(s) no entry names and " + std::to_string(result.removedTemporaries) +
                     " temporary file(s) of earlier runs");
    });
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
    std::string path = CachePath(picture);
    if (FileExists(path)) {
        if (picture.cardName) LoadTexts(picture);
        co_await LoadFromCache(std::move(path), picture.cardImg);
        co_return;
    }
    if (FileExists(catalogue)) WebRequestTriggerAsync(picture);
}

engine::Task<> LoadsCardManager::LoadFromCache(std::string path, engine::Weak<engine::ui::RawImage> image) {
    struct InFlight {
        engine::Weak<LoadsCardManager> loader;
        const engine::ui::RawImage* element;
        ~InFlight() {
            if (!loader || !element) return;
            auto it = loader->_readsInFlight.find(element);
            if (it != loader->_readsInFlight.end() && --it->second <= 0) loader->_readsInFlight.erase(it);
        }
    } inFlight{this, image.Get()};
    if (inFlight.element) ++_readsInFlight[inFlight.element];
    // The file is read and decoded on a worker: a picture's decoding took a frame's time on the
    // main thread. Only handing the decoded bytes to the store happens here, without a copy;
    // the renderer spreads the uploads over frames. A named awaitable: g++ 12 destroys a
    // temporary's captures twice inside co_await.
    const SHAKAL::Limits limits = SHAKAL::LimitsOf(GetEngine().GetService<engine::gfx::TextureStore>());
    auto decode = engine::RunOnWorker([path, limits] { return SHAKAL::Decode(ReadBytes(path), limits); });
    SHAKAL::Decoded picture = co_await decode;
    // The card may have gone while the file was read; its element then gets nothing.
    if (!image) co_return;
    engine::gfx::TextureRef texture =
        SHAKAL::Adopt(GetEngine().GetService<engine::gfx::TextureStore>(), std::move(picture));
    // Two loads can meet at one element: a finished download's and the card's own refresh,
    // which found the file cached before the first had set its texture. The later one wins,
    // and the texture it replaces, when it is one of ours, goes now: no element holds it any
    // more, so no release would ever reach it.
    engine::gfx::TextureRef replaced = image->TextureHandle();
    image->SetTexture(texture);
    if (replaced && !(replaced == texture) &&
        std::find(temporaryCacheTextures.begin(), temporaryCacheTextures.end(), replaced) != temporaryCacheTextures.end())
        ClearTexture(replaced);
    temporaryCacheTextures.push_back(std::move(texture));
}

void LoadsCardManager::LoadTexts(Card& picture) {
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    picture.nameString = entry.Name.value_or("");
    picture.descriptionString = entry.Description.value_or("");
    picture.ApplyTexts();
}

void LoadsCardManager::WebRequestTriggerAsync(Card& picture) {
    std::string savePath = CachePath(picture);
    const JsonImgStruct::MainData& entry = EntryOf(picture);
    picture.nameString = entry.Name.value_or("");
    if (!entry.ImgPath || entry.ImgPath->empty())
        throw std::invalid_argument("Entry " + std::to_string(picture.cardIndex) + " of \"" + picture.cardCategory +
                                    "\" has no picture path");

    // One download per cache file: a record asking while it runs waits for the same file.
    auto running = _downloads.find(savePath);
    if (running != _downloads.end()) {
        for (const Card& waiting : running->second)
            if (waiting.cardImg && waiting.cardImg.SameTarget(picture.cardImg)) return;
        running->second.push_back(picture);
        return;
    }
    _downloads[savePath].push_back(picture);
    StartRoutine(DropBoxWebRequest(*entry.ImgPath, std::move(savePath), picture));
}

engine::Routine LoadsCardManager::DropBoxWebRequest(std::string cloudPath, std::string savePath, Card savePicture) {
    // However the routine ends (done, out of attempts, an error, or stopped with its object),
    // the cache file is no longer being fetched.
    struct Done {
        engine::Weak<LoadsCardManager> loader;
        std::string path;
        ~Done() {
            if (loader) loader->_downloads.erase(path);
        }
    } done{this, savePath};

    engine::Engine& engine = GetEngine();
    int attemptsCount = 0;
    while (attemptsCount < MaxRequestsPerDownload) {
        engine::net::HttpRequest request = DropboxHelper::GetRequestForFileDownload(engine, cloudPath);
        request.Send();
        co_await engine::WaitUntil{[&request] { return request.IsDone(); }};

        if (request.Result() != engine::net::HttpResult::Success) {
            attemptsCount += 1;
            GetLog().Warning("Quill741 Fail to load " + cloudPath + "\nQQuill741 error " + request.Error(), &GetObject());
            bool expired = DropboxHelper::IsExpiredTokenAnswer(request);
            request.Release();
            // A long session outlives its access token; the next request needs a new one.
            if (expired && attemptsCount < MaxRequestsPerDownload) co_await DropboxHelper::RenewToken(engine);
            continue;
        }
        std::vector<std::uint8_t> body = request.TakeBody();
        request.Release();
        if (body.empty()) {
            attemptsCount += 1;
            continue;
        }
        if (!LooksLikePicture(body)) {
            attemptsCount += 1;
            GetLog().Warning("Quill741 Fail to load " + cloudPath + "\nQQuill741 error the answer is not a picture (" +
                                 std::to_string(body.size()) + " bytes)",
                             &GetObject());
            continue;
        }

        auto write = engine::RunOnWorker([savePath, body = std::move(body)] {
            engine::WriteFileAtomically(savePath, body.data(), body.size());
        });
        co_await write;
        std::vector<Card> waiting;
        if (auto it = _downloads.find(savePath); it != _downloads.end()) waiting = std::move(it->second);
        else waiting.push_back(std::move(savePicture));
        _downloads.erase(savePath);
        for (Card& record : waiting)
            if (record.cardImg) StartTask(LoadPicture(record));
        co_return;
    }
}

bool LoadsCardManager::IsLoadingInto(const engine::ui::RawImage& image) const {
    if (_readsInFlight.contains(&image)) return true;
    for (const auto& [path, waiting] : _downloads)
        for (const Card& record : waiting)
            if (record.cardImg.Get() == &image) return true;
    return false;
}

void LoadsCardManager::ClearTexture(engine::gfx::TextureRef texture2D) {
    for (auto it = temporaryCacheTextures.begin(); it != temporaryCacheTextures.end(); ++it)
        if (*it == texture2D) {
            temporaryCacheTextures.erase(it);
            break;
        }
    if (texture2D) texture2D->Destroy();
}

void LoadsCardManager::ClearCategoryPictures() {
    for (auto& texture : temporaryCacheTextures)
        if (texture) texture->Destroy();
    temporaryCacheTextures.clear();
}
