#include "app/item/ItemScreen.h"
#include "app/catalogue_format/Shard.h"
#include "app/item/DownloadRecord.h"

#include "app/item/DownloadsFolder.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/ads/RewardedAdsManager.h"
#include "app/catalogue/CacheCleanup.h"
#include "app/catalogue/ContentHash.h"
#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue/StorageFetch.h"
#include "app/catalogue/Card.h"
#include "app/home/CardLoader.h"
#include "app/home/LikeButton.h"
#include "app/home/SpinnerTurner.h"
#include "app/item/NativeBridgeProxy.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/net/HttpRequest.h"
#include "engine/platform/Paths.h"
#include "engine/platform/ShareSheet.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

// Must be set before Init gets past its picture wait, since the rating is read from it; InitAsync
// throws when it is empty.
std::optional<Card> ItemScreen::openedCard;

namespace {

// What a downloaded file must be to be kept: the object its catalogue path names (a mod of a
// static host: its SHA-256, and the size the catalogue gives it when known), or the file whose
// content hash the storage service sent.
struct Expected {
    std::optional<catalogue_format::Digest> digest;
    std::optional<std::uint64_t> size;
    std::optional<std::string> contentHash;
};

// Why the downloaded `file` is not what was expected; empty when it is. Reads the whole file:
// for a worker.
std::string Mismatch(const std::string& file, const Expected& expected) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return "the downloaded file cannot be read";
    if (expected.size && size != *expected.size)
        return std::to_string(size) + " bytes where the catalogue gives " + std::to_string(*expected.size);
    if (expected.digest) {
        std::optional<catalogue_format::Digest> digest = catalogue_format::Digest::OfFile(file);
        if (!digest) return "the downloaded file cannot be read";
        if (*digest != *expected.digest) return "SHA-256 " + digest->Hex() + ", expected " + expected.digest->Hex();
    }
    if (expected.contentHash) {
        std::string actual;
        try {
            actual = ContentHasher::OfFile(file);
        } catch (const std::exception& e) {
            return e.what();
        }
        if (actual != *expected.contentHash)
            return "it does not match the content hash the storage service sent (" + actual + " where " +
                   *expected.contentHash + " was sent)";
    }
    return {};
}

// Downloads in flight, by local path, and the folders they made: class-wide, like the files.
struct Downloads {
    std::set<std::string> paths;
    // How each running download is stopped, by local path.
    std::map<std::string, std::weak_ptr<FetchControl>> controls;
    // How many live claims have got through MakeFolder, for each folder.
    std::map<std::string, int> foldersInUse;
    // Folders created for a download into which none has succeeded yet. Only these may be removed
    // again.
    std::set<std::string> foldersMade;
};

Downloads& Running() {
    static Downloads downloads;
    return downloads;
}

// Claims a local path for one download and the folder it needs. The body streams into a
// temporary file in that folder, so the folder must exist before the request is sent; when no
// download into it succeeds, the folder a download made is taken away again, so that a failed
// download leaves the data folder as it found it.
class DownloadClaim {
public:
    // Does not look for an existing claim: the set holds a path once, so of two claims on it the
    // first to end would free it for both. DownloadAsync checks IsDownloading beforehand.
    DownloadClaim(std::string path) : _path(std::move(path)) {
        _folder = std::filesystem::path(_path).parent_path().string();
        Running().paths.insert(_path);
    }
    // A copy would give the path and the folder count back twice.
    DownloadClaim(const DownloadClaim&) = delete;
    DownloadClaim& operator=(const DownloadClaim&) = delete;
    // Runs on every way out of DownloadAsync, so no exit has to free the path itself. With two
    // downloads in one folder the count falls from 2 to 1 and the folder stays; the second release
    // brings it to 0 and an unsuccessful folder is removed.
    ~DownloadClaim() {
        Downloads& running = Running();
        running.paths.erase(_path);
        // MakeFolder was not called or threw, so this claim was never counted.
        if (!_usingFolder) return;
        if (--running.foldersInUse[_folder] > 0) return;
        running.foldersInUse.erase(_folder);
        if (running.foldersMade.erase(_folder) > 0) {
            std::error_code ec;
            std::filesystem::remove(_folder, ec);  // only when empty: an existing file keeps it
        }
    }

    // Throws std::filesystem::filesystem_error when the folder cannot be made.
    void MakeFolder() {
        Downloads& running = Running();
        std::error_code ec;
        // A failed look-up also reads as "no directory"; create_directories then throws if there
        // is a real problem.
        if (!std::filesystem::is_directory(_folder, ec)) {
            std::filesystem::create_directories(_folder);
            running.foldersMade.insert(_folder);
        }
        // Counted only once the folder exists, together with the flag, so the destructor takes
        // back exactly what was added.
        ++running.foldersInUse[_folder];
        _usingFolder = true;
    }
    // One success keeps the folder for good, even if other downloads into it fail later.
    void Succeeded() { Running().foldersMade.erase(_folder); }

private:
    std::string _path;
    std::string _folder;
    bool _usingFolder = false;
};

// Control characters and quotes of a catalogue text made visible for a log line.
std::string Printable(std::string_view text) {
    std::string out;
    // Reading the bytes as unsigned keeps those of 0x80 and above, and so UTF-8 text, out of the
    // control range. A newline becomes "?" and cannot break the log line.
    for (unsigned char c : text) {
        if (c == 0)
            out += "\\0";
        else if (c < 0x20 || c == 0x7F)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string FormatBytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

std::string ProgressText(std::uint64_t received, std::optional<std::uint64_t> length) {
    if (!length && received == 0) return "Starting\u2026";
    std::string text = "Downloading " + FormatBytes(received);
    if (length) text += " of " + FormatBytes(*length);
    return text;
}

// Null when the button has no text below it; ShowButtons tests for that.
engine::ui::Text* CaptionOf(engine::ui::Button& button) {
    return button.GetObject().GetComponentInChildren<engine::ui::Text>();
}

}  // namespace

engine::Object* ItemScreen::ItemScreenObj() const {
    auto* animator = itemScreenAnim.Get();
    return animator ? &animator->GetObject() : nullptr;
}

// Compares the text of the path, so callers must spell it as GetLocalFileDestinationPath does:
// data folder, "/Downloads/", file name.
bool ItemScreen::IsDownloading(const std::string& path) { return Running().paths.count(path) > 0; }

std::string ItemScreen::GetLocalFileDestinationPath(const MainData& mainData) const {
    if (!mainData.FilePath)
        throw std::invalid_argument("The entry \"" + Printable(mainData.Name.value_or("")) + "\" has no file path");
    const std::string filePath(*mainData.FilePath);
    size_t slash = filePath.rfind('/');
    std::string fileName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('\\') != std::string::npos ||
        fileName.find('\0') != std::string::npos)
        throw std::invalid_argument("The file path \"" + Printable(filePath) + "\" of the entry \"" +
                                    Printable(mainData.Name.value_or("")) +
                                    "\" does not end in a file name that stays inside the downloads folder");
    return DownloadsFolder::LocalPath(GetEngine(), mainData);
}

void ItemScreen::Init(MainData mainData, const Card& cardData, CardLoader* card) {
    // Stays set through the picture wait; InitAsync or CloseWindow clears it.
    _opening = true;
    // The card's fields are passed on as values because the task runs on after `cardData` may be
    // gone. The raised generation makes any earlier Init that is still waiting give up.
    StartTask(InitAsync(std::move(mainData), cardData.cardCategory, cardData.cardIndex, cardData.nameString, card,
                        ++_initGeneration));
}

engine::Task<> ItemScreen::InitAsync(MainData mainData, std::string category, int index, std::string name,
                                     CardLoader* cardView, std::uint64_t generation) {
    engine::Weak<CardLoader> card(cardView);
    MainManager* main = MainManager::MainInstance();
    if (!main || !main->PictureLoadManager())
        throw std::runtime_error("Item screen: no picture loader to load the entry's picture");
    // The screen opens at once; its picture follows behind a spinner, and shows the placeholder
    // when it cannot be had, so that every entry can be reached whatever its picture does.
    StartTask(LoadIcon(Card(itemScreenIcon.Get(), std::move(category), index, std::move(name)), generation));
    _opening = false;

    if (!likeButton) throw std::runtime_error("Item screen: likeButton is not set");
    likeButton->card = card;
    likeButton->UpdateData();

    if (!itemScreenAnim) throw std::runtime_error("Item screen: itemScreenAnim is not set");
    ItemScreenObj()->SetActive(true);
    // The animator plays a trigger at once, replacing what was playing, so no close trigger is
    // left pending to be reset.
    itemScreenAnim->SetTrigger("OpenItemScreen");
    _open = true;

    if (!itemScreenTitle || !itemScreenDescription) throw std::runtime_error("Item screen: a text label is not set");
    itemScreenTitle->SetText(std::string(mainData.Name.value_or("")));
    itemScreenDescription->SetText(std::string(mainData.Description.value_or("")));
    // Each opening reads its description from the top, wherever the last one was left.
    if (itemDescriptionScroll) itemDescriptionScroll->StopMovement();
    if (itemContentRect) itemContentRect->Rect().anchoredPosition.y = 0;

    if (!downloadButton || !shareButton || !closeButton) throw std::runtime_error("Item screen: a button is not set");
    // A listener's error ends its operation and goes to the log, not through the pointer path.
    auto guarded = [this](auto step) { return [this, step] { engine::RunGuarded(GetLog(), &GetObject(), step); }; };
    downloadButton->onClick.RemoveAllListeners();
    downloadButton->onClick.AddListener(*this, guarded([this, mainData] { DownloadModButton(mainData); }));
    // Share and close are unbound by CloseWindow, but an Init that follows another without a
    // close in between must not leave the earlier entry bound beside this one.
    shareButton->onClick.RemoveAllListeners();
    closeButton->onClick.RemoveAllListeners();
    shareButton->onClick.AddListener(*this, guarded([this, mainData] { Share(mainData); }));
    closeButton->onClick.AddListener(*this, guarded([this] { CloseWindow(); }));

    bool downloaded = false;
    std::optional<std::string> path;
    try {
        path = GetLocalFileDestinationPath(mainData);
        downloaded = DownloadsFolder::IsDownloaded(GetEngine(), mainData);
    } catch (const std::invalid_argument&) {
        // The download refuses this entry with its own log line when pressed.
    }
    _shownPath = path;
    ShowButtons(downloaded, true);
    if (path && IsDownloading(*path)) {
        ShowDownloading();
        ShowProgress("Starting\u2026");
    } else {
        HideProgress();
    }

    if (!openedCard) throw std::runtime_error("Item screen: no card was opened");
    int rating = openedCard->rating;
    if (!ratingImage) throw std::runtime_error("Item screen: ratingImage is not set");
    if (rating < 0 || static_cast<size_t>(rating) >= ratingSprites.size())
        throw std::out_of_range("Item screen: no rating picture for rating " + std::to_string(rating));
    ratingImage->SetSprite(ratingSprites[static_cast<size_t>(rating)]);
    co_return;
}

engine::Task<> ItemScreen::LoadIcon(Card record, std::uint64_t generation) {
    LoadsCardManager& loader = *MainManager::MainInstance()->PictureLoadManager();
    engine::Weak<engine::ui::RawImage> icon = itemScreenIcon;
    // The last entry's picture goes at once, with what was still on its way for it: this
    // entry's is not that one.
    if (icon) loader.LetGo(*icon);
    if (icon && icon->TextureHandle()) loader.ClearTexture(icon->TextureHandle());
    engine::Weak<engine::Object> spinner = pictureSpinner;
    auto showSpinner = [icon, spinner](bool loading) {
        // A picture element without a picture would draw a blank box; the spinner stands there.
        if (icon) icon->GetObject().SetActive(!loading);
        if (!spinner) return;
        spinner->SetActive(loading);
        if (loading)
            SpinnerTurner::Add(*spinner);
        else
            SpinnerTurner::Remove(*spinner);
    };
    showSpinner(true);
    struct Hide {
        std::function<void()> hide;
        ~Hide() { hide(); }
    } hide{[showSpinner] { showSpinner(false); }};
    co_await loader.LoadPicture(record);
    // The picture comes with its download, later, or as the placeholder once it gave up; a
    // newer opening or a close ends the wait.
    engine::WaitUntil arrived{
        [this, icon, generation] { return !icon || icon->GetTexture() || generation != _initGeneration; },
        engine::NeverByItself};
    co_await arrived;
}

void ItemScreen::CloseWindow() {
    // An Init still waiting for its picture must not open the screen again after this close.
    ++_initGeneration;
    _open = false;
    _opening = false;
    // A picture still on its way is no longer wanted here; its download stops unless a card
    // waits for it too.
    if (MainManager* main = MainManager::MainInstance(); main && itemScreenIcon)
        if (LoadsCardManager* loader = main->PictureLoadManager()) loader->LetGo(*itemScreenIcon);
    if (itemScreenAnim) {
        itemScreenAnim->SetTrigger("CloseItemScreen");
    }
    if (closeButton) closeButton->onClick.RemoveAllListeners();
    if (shareButton) shareButton->onClick.RemoveAllListeners();
}

// Exactly one of the two buttons can be pressed: download while the file is absent, share once it
// is there. Both must be set, as they are used without a test.
void ItemScreen::ShowButtons(bool downloaded, bool setCaption) {
    downloadButton->interactable = !downloaded;
    shareButton->interactable = downloaded;
    if (!setCaption) return;
    if (auto* caption = CaptionOf(*downloadButton)) caption->SetText(downloaded ? "Downloaded" : "Download");
}

void ItemScreen::ShowDownloading() {
    // The download button stops the download while it runs.
    downloadButton->interactable = true;
    shareButton->interactable = false;
    if (auto* caption = CaptionOf(*downloadButton)) caption->SetText("Cancel");
}

void ItemScreen::ShowProgress(const std::string& text) {
    if (!downloadProgressText) return;
    downloadProgressText->GetObject().SetActive(true);
    downloadProgressText->SetText(text);
}

void ItemScreen::HideProgress() {
    if (downloadProgressText) downloadProgressText->GetObject().SetActive(false);
}

void ItemScreen::DownloadModButton(MainData mainData) { StartTask(DownloadAsync(std::move(mainData))); }

void ItemScreen::DownloadModInternal(MainData mainData) { StartTask(DownloadAsync(std::move(mainData))); }

engine::Task<> ItemScreen::DownloadAsync(MainData mainData) {
    std::string path;
    try {
        path = GetLocalFileDestinationPath(mainData);
    } catch (const std::invalid_argument& e) {
        GetLog().Error(std::string("Download refused: ") + e.what(), &GetObject());
        co_return;
    }
    if (IsDownloading(path)) {
        // The button reads "Cancel" while its download runs: a press stops it.
        GetLog().Info("Mod is already downloading into " + path + "; cancelling it");
        if (auto running = Running().controls[path].lock()) running->Cancel();
        co_return;
    }
    DownloadClaim claim(path);
    try {
        claim.MakeFolder();
    } catch (const std::exception& e) {
        GetLog().Error(std::string("Emp: cannot make the downloads folder: ") + e.what(), &GetObject());
        DownloadFailed(path, StorageFailure::WriteFailed);
        co_return;
    }

    GetLog().Info("Mod is downloading into the application data folder " + path +
                  ". You can share it with the \"Share\" button after it is downloaded");
    auto control = std::make_shared<FetchControl>();
    Running().controls[path] = control;
    struct Forget {
        std::string path;
        ~Forget() { Running().controls.erase(path); }
    } forget{path};
    if (_shownPath == path) ShowDownloading();
    StartRoutine(ShowDownloadProgress(path, control));
    const std::string unchecked = CacheCleanup::UncheckedPath(path);
    std::optional<std::string> record;
    try {
        auto fetching = FetchChecked(std::string(*mainData.FilePath), path, unchecked, control);
        record = co_await fetching;
    } catch (const StorageError& e) {
        DownloadFailed(path, e.failure);
        co_return;
    }
    // The record first, then the file: a file in place always has the record of its own download.
    KeepResultHeader(path, record);
    std::error_code moved;
    std::filesystem::rename(unchecked, path, moved);
    if (moved) {
        std::error_code ec;
        std::filesystem::remove(unchecked, ec);
        std::filesystem::remove(ResultHeaderPath(path), ec);
        GetLog().Error("Emp: the download could not be put in place: " + moved.message(), &GetObject());
        DownloadFailed(path, LocalWriteFailure(moved.message()));
        co_return;
    }
    claim.Succeeded();
    // Once the claim is let go at the end of this step the file counts as downloaded.
    Invoke([] { DownloadsFolder::Changed().Invoke(); }, 0);
    if (_shownPath == path) {
        HideProgress();
        ShowButtons(true, true);
    }
    // The user has left the screen of this mod: a toast tells it is there.
    if (!_open || _shownPath != path)
        NativeBridgeProxy::ShowAlert(GetEngine(), "Downloaded: " + std::string(mainData.Name.value_or("")), path);
    GetLog().Info("Mod downloaded!.Z3318");
}

engine::Task<std::optional<std::string>> ItemScreen::FetchChecked(std::string filePath, std::string path,
                                                                  std::string unchecked,
                                                                  std::shared_ptr<FetchControl> control) {
    engine::Engine& engine = GetEngine();
    std::optional<FetchRequest> fromHost = StaticHostFile(engine, filePath);
    const bool staticHost = fromHost.has_value();
    FetchRequest request = std::move(fromHost).value_or(StorageFile(filePath));
    request.saveTo = unchecked;
    request.control = control;
    request.onFailed = [this](const engine::net::HttpRequest& failed) {
        GetLog().Error("Emp: Request error. URL: " + failed.Url() + " .Error: " + failed.Error(), &GetObject());
    };
    FetchPolicy policy = FetchPolicy::ModFile();
    policy.maxRequests = MaxRequestsPerDownload;
    policy.firstRetryDelay = firstRequestRetryDelay;
    policy.storageToken = !DropboxHelper::IsStaticHostObject(engine, filePath);
    Expected expected;
    if (std::optional<catalogue_format::ObjectPathName> object = catalogue_format::ParseObjectPath(filePath))
        expected.digest = object->digest;
    if (staticHost) {
        // A static host's file is the object its path names, of the size its shard gives: more
        // than that is cut off as it comes instead of filling the device.
        auto sizeOf = PublishedSize(engine, filePath);  // named: see RunOnWorker
        expected.size = co_await sizeOf;
        policy.capByAnnouncedSize = false;
        if (expected.size && *expected.size > 0) policy.maxBodyBytes = *expected.size;
    }
    // A static host's wrong file is tried once more, on the next mirror (the request goes on
    // from the host that sent it); the storage service has no other copy to ask.
    const int tries = staticHost ? 2 : 1;
    for (int attempt = 1;; ++attempt) {
        std::string mismatch;
        std::optional<std::string> resultHeader;
        try {
            auto fetch = Fetch(engine, policy, request);
            FetchResult answer = co_await fetch;
            resultHeader = answer.Header("Dropbox-API-Result");
            if (!staticHost) {
                expected.contentHash = resultHeader ? ContentHasher::FromResultHeader(*resultHeader) : std::nullopt;
                if (!expected.contentHash)
                    GetLog().Warning("The storage service sent no content hash for " + path +
                                         "; its contents are not checked",
                                     &GetObject());
            }
            auto checking = engine::RunOnWorker([unchecked, expected] { return Mismatch(unchecked, expected); });
            mismatch = co_await checking;
        } catch (const StorageError& e) {
            if (!(staticHost && e.failure == StorageFailure::TooLarge)) throw;
            mismatch = "more bytes than the catalogue gives";
        }
        if (mismatch.empty()) {
            if (!staticHost) co_return resultHeader;
            // A static host sends no record of its own: the app keeps one of what it checked.
            std::error_code ec;
            co_return nlohmann::json{{"size", std::filesystem::file_size(unchecked, ec)}, {"path_display", filePath}}
                .dump();
        }
        std::error_code ec;
        std::filesystem::remove(unchecked, ec);
        GetLog().Error("Emp: " + Printable(filePath) + " was refused: " + Printable(mismatch), &GetObject());
        if (control->Cancelled()) throw StorageError(StorageFailure::Cancelled, "the mod download was cancelled");
        if (attempt >= tries) throw StorageError(StorageFailure::Damaged, "the mod file was refused: " + mismatch);
    }
}

engine::Routine ItemScreen::ShowDownloadProgress(std::string path, std::shared_ptr<FetchControl> control) {
    // The claim on the path lasts as long as the download.
    while (IsDownloading(path)) {
        if (_shownPath == path) {
            if (control->Waiting())
                ShowProgress(ProgressText(control->BytesReceived(), control->ContentLength()));
            else if (control->Requests() > 0)
                ShowProgress("The mod library did not answer; trying again shortly");
        }
        co_await engine::WaitFrame{};
    }
}

void ItemScreen::DownloadFailed(const std::string& path, StorageFailure failure) {
    if (failure == StorageFailure::Cancelled) {
        GetLog().Info("Download cancelled (" + path + ")", &GetObject());
        if (_shownPath == path) {
            ShowButtons(IsDownloaded(path), true);
            HideProgress();
        }
        return;
    }
    std::string reason = failure == StorageFailure::Missing   ? "The file is missing from the mod library"
                         : failure == StorageFailure::Damaged ? "The file came damaged or altered"
                                                              : StorageFailureText(failure);
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    const std::string text = "Download failed: " + reason;
    GetLog().Warning(text + " (" + path + ")", &GetObject());
    if (_shownPath == path) {
        ShowButtons(IsDownloaded(path), true);
        ShowProgress(text);
        return;
    }
    // The screen shows another entry by now: the toast tells the user.
    NativeBridgeProxy::ShowAlert(GetEngine(), text, path);
}

// "/d/Downloads/a.mcaddon" gives "/d/Downloads/.a.mcaddon.result.json". The leading dot keeps the
// record out of the mod list, and DownloadsFolder::Delete uses this same path to remove it.
std::string ItemScreen::ResultHeaderPath(const std::string& path) {
    std::filesystem::path file(path);
    return (file.parent_path() / ("." + file.filename().string() + ".result.json")).string();
}

void ItemScreen::KeepResultHeader(const std::string& path, const std::optional<std::string>& header) {
    const std::string beside = ResultHeaderPath(path);
    std::error_code ec;
    if (!header) {
        // A record left by an earlier download would otherwise be held against the new file's size
        // and could make it look damaged.
        std::filesystem::remove(beside, ec);
        GetLog().Warning(
            "The storage service sent no Dropbox-API-Result for " + path + "; its size will not be checked",
            &GetObject());
        return;
    }
    try {
        engine::WriteFileAtomically(beside, *header);
    } catch (const std::exception& e) {
        // The same reason applies after a failed write: no record only skips the size check, while
        // an old one could fail it.
        std::filesystem::remove(beside, ec);
        GetLog().Warning(std::string("The download's Dropbox-API-Result was not kept: ") + e.what(), &GetObject());
    }
}

bool ItemScreen::IsDownloaded(const std::string& path) const {
    return DownloadsFolder::IsWholeDownload(GetEngine(), path);
}

void ItemScreen::DownloadModWithAd(MainData mainData, std::function<void()> downloadCallback) {
    std::string path;
    try {
        path = GetLocalFileDestinationPath(mainData);
    } catch (const std::invalid_argument& e) {
        GetLog().Error(std::string("Download refused: ") + e.what(), &GetObject());
        return;
    }
    if (DownloadsFolder::IsDownloaded(GetEngine(), mainData)) {
        NativeBridgeProxy::ShowAlert(GetEngine(), "Mod is already loaded",
                                     "Mod is located at path " + path + ". You can share it with the \"Share\" button");
        GetLog().Info("KVX2: Already loaded at path " + path);
        return;
    }
    RewardedAdsManager* ads = RewardedAdsManager::Instance();
    if (!ads || !ads->IsAdLoaded()) {
        DownloadModInternal(std::move(mainData));
        return;
    }
    auto isRewardEarned = std::make_shared<bool>(false);
    engine::Weak<ItemScreen> self(this);
    ads->ShowRewardedAd(
        [isRewardEarned, self](mobile_ads::AdObject&, const mobile_ads::Reward&) {
            *isRewardEarned = true;
            if (self) self->GetLog().Info("KVX2: Ads rewarded");
        },
        [isRewardEarned, self, mainData](mobile_ads::AdObject&, const mobile_ads::EventArgs&) {
            if (!self) return;
            self->GetLog().Info(std::string("Is rewarded check: ") + (*isRewardEarned ? "True" : "False"));
            if (*isRewardEarned) self->StartRoutine(self->DownloadModWithDelay(mainData));
        });
}

// Lets two frames pass and then takes the normal download path, where the file name and running
// downloads are checked again. The entry is a parameter by value so that it survives the waits.
engine::Routine ItemScreen::DownloadModWithDelay(MainData mainData) {
    co_await engine::WaitFrame{};
    co_await engine::WaitFrame{};
    DownloadModInternal(std::move(mainData));
}

// Does not look whether the file exists: the share button can be pressed only after ShowButtons
// was told the mod is downloaded. An unusable file path throws, which the guarded click listener
// turns into a log line.
void ItemScreen::Share(const MainData& mainData) {
    std::string path = GetLocalFileDestinationPath(mainData);
    GetLog().Info("Quill741 Share " + path);
    engine::ShareSheet::Of(GetEngine())
        .Show(engine::ShareRequest().AddFile(path).SetSubject(std::string(mainData.Name.value_or(""))));
}
