#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"
#include "engine/ui/Sprite.h"

enum class StorageFailure;
class FetchControl;
class Card;
class CardLoader;
class LikeButton;
namespace engine {
class Object;
}
namespace engine::ui {
class Animator;
class Button;
class Image;
class RawImage;
class ScrollRect;
class Text;
}  // namespace engine::ui

// The detail screen of one catalogue entry: picture, name, description, rating picture and
// favourite state, with download, share and close buttons. It also downloads an entry's mod
// file into the downloads folder and hands a downloaded file to the share sheet. One per main
// scene; the home screen calls Init. Main thread only.
class ItemScreen : public engine::Behaviour {
public:
    using MainData = JsonImgStruct::MainData;

    // The record of the card the user tapped last; the card view stores it just before it asks
    // the home screen to open the entry. Init shows its rating.
    static std::optional<Card> openedCard;

    // Scene references; the screen never creates or replaces them.
    engine::Weak<engine::ui::Animator> itemScreenAnim;  // on the screen's root object
    engine::Weak<engine::ui::Text> itemScreenTitle;
    engine::Weak<engine::ui::Text> itemScreenDescription;
    engine::Weak<engine::ui::RawImage> itemScreenIcon;
    // The description's scroll view and its content, put back at the top at each opening.
    engine::Weak<engine::ui::ScrollRect> itemDescriptionScroll;
    engine::Weak<engine::Object> itemContentRect;
    engine::Weak<engine::ui::Button> downloadButton;  // its caption is the first label on or below it
    engine::Weak<engine::ui::Button> shareButton;
    engine::Weak<engine::ui::Image> ratingImage;
    std::vector<engine::ui::Sprite> ratingSprites;  // by rating value
    engine::Weak<engine::ui::Button> closeButton;
    engine::Weak<LikeButton> likeButton;
    // Turns over the picture while it loads; hidden otherwise. May be absent.
    engine::Weak<engine::Object> pictureSpinner;
    // Shows the progress of the running download of the entry on screen; hidden otherwise.
    // May be absent.
    engine::Weak<engine::ui::Text> downloadProgressText;

    // The root object: the object of itemScreenAnim.
    engine::Object* ItemScreenObj() const;

    // Opens the screen for `mainData`, the entry of the tapped card `card` whose record is
    // `cardData`. Returns at once; the screen opens in a later frame, its picture following
    // behind pictureSpinner. An error ends the opening at its step and goes to the engine's log. When Init is
    // called again before an earlier one has opened the screen, the earlier one stops.
    void Init(MainData mainData, const Card& cardData, CardLoader* card);
    // From an Init (while it still waits for the entry's picture, too) to the CloseWindow that
    // slides the screen out, so that Back pressed in between cancels the opening.
    bool IsOpen() const { return _open || _opening; }
    // Plays the close animation, which takes the screen off view, and unbinds share and close.
    void CloseWindow();

    // The entry's local file (DownloadsFolder::LocalPath): the downloads folder, data folder +
    // "/Downloads/", and the file name part of the entry's FilePath (the text after its last
    // "/", or all of it), marked with its path when another entry's file ends in that name. Throws
    // std::invalid_argument when the entry has no FilePath or that part is empty, ".", "..",
    // or holds a "\" or a NUL, since the file would then not be a file of the downloads folder.
    std::string GetLocalFileDestinationPath(const MainData& mainData) const;

    // Download the entry's file into the downloads folder. Both return at once; the download
    // goes on in later frames, the button reading "Cancel", and a toast tells of its end when
    // the user has left the entry's screen. A press while the same local file is being
    // downloaded cancels that download (its partial file goes). The file lands in the folder
    // only once a worker has checked it: against the object its path names (a static host's
    // mod: SHA-256, and the size its shard gives; a wrong one is tried once on the next mirror)
    // or against the content hash the storage service sent; a file that fails goes.
    void DownloadModButton(MainData mainData);
    void DownloadModInternal(MainData mainData);
    // The same download behind a rewarded ad: a file already on the device only gets a toast;
    // without a loaded ad the download starts at once; otherwise the ad shows and the
    // download starts two frames after the ad closed with its reward earned.
    // `downloadCallback` is never called.
    void DownloadModWithAd(MainData mainData, std::function<void()> downloadCallback = {});
    // Two frames, then DownloadModInternal.
    engine::Routine DownloadModWithDelay(MainData mainData);
    // Hands the entry's local file to the share sheet, with the entry's name as the subject.
    void Share(const MainData& mainData);

    // Whether a download of the local file at `path` is running.
    static bool IsDownloading(const std::string& path);
    // Whether the file at `path` is there whole (DownloadsFolder::IsWholeDownload): it exists
    // and has the size the storage service reported for it (its "Dropbox-API-Result", kept
    // beside it, or the record the app made for a static host's mod). Without a kept result, or
    // one that is not JSON with a size, the size is not checked.
    bool IsDownloaded(const std::string& path) const;
    // Where the "Dropbox-API-Result" of the download at `path` is kept: a hidden file beside it.
    static std::string ResultHeaderPath(const std::string& path);

    // A mod download asks again, up to this many requests in all, when the failure may pass
    // (FetchPolicy::ModFile), waiting the backoff or the longer "Retry-After" (up to 5 minutes).
    static constexpr int MaxRequestsPerDownload = 3;
    double firstRequestRetryDelay = 1.0;

private:
    bool _open = false;
    bool _opening = false;
    engine::Task<> InitAsync(MainData mainData, std::string category, int index, std::string name, CardLoader* card,
                             std::uint64_t generation);
    // Loads the entry's picture into itemScreenIcon, with pictureSpinner shown until it is there.
    engine::Task<> LoadIcon(Card record, std::uint64_t generation);
    engine::Task<> DownloadAsync(MainData mainData);
    // The mod at the catalogue's `filePath` fetched into `unchecked` and checked there on a
    // worker, asked again as the download's policy says. Resumes with the record to keep beside
    // the file, or ends with a StorageError saying why there is no file.
    engine::Task<std::optional<std::string>> FetchChecked(std::string filePath, std::string path, std::string unchecked,
                                                          std::shared_ptr<FetchControl> control);
    // The download's progress on the progress line, each frame, while the download runs.
    engine::Routine ShowDownloadProgress(std::string path, std::shared_ptr<FetchControl> control);
    void ShowButtons(bool downloaded, bool setCaption);
    // While the entry's download runs: its button reads "Cancel" and stops it.
    void ShowDownloading();
    // A download that ended without the file: the reason on the progress line and as a toast,
    // the button back to "Download".
    void DownloadFailed(const std::string& path, StorageFailure failure);
    void KeepResultHeader(const std::string& path, const std::optional<std::string>& header);
    void ShowProgress(const std::string& text);
    void HideProgress();

    std::uint64_t _initGeneration = 0;
    // The local path of the entry the screen was last filled for; a download that ends for
    // another path leaves the buttons alone.
    std::optional<std::string> _shownPath;
};
