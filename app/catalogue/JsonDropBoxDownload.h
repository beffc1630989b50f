#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"

enum class StorageFailure;
struct StaticHostSettings;
class StorageError;
class FetchControl;
struct FetchPolicy;
struct FetchResult;

namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class Text;
}  // namespace engine::ui

// Downloads the catalogue at every start of the main scene into the local catalogue file, then
// announces it and shows the main UI. While it works the loading indicator shows.
//
// The request is conditional on the ETag stored beside the local file: an answer of
// "unchanged" (304) leaves the file as it is and the start goes on as after a write.
//
// When the token or the catalogue cannot be had, it retries with a growing delay (1 s doubling
// to 30 s, with jitter), or the longer wait the service asks for with "Retry-After" (up to
// 5 minutes). Each failure shows its reason in words on the loading screen (`failureText`) with
// `retryButton`, which asks again at once. If a catalogue from an earlier run is on the device,
// the main UI shows with it after the first failure or after `earlierCatalogueAfter` seconds of
// waiting, whichever comes first, with `offlineNotice` shown, and the retries go on. A later
// download is kept aside (RunCatalogue), so the run goes on with one catalogue; the notice then
// says "New mods are available" and its button switches every reader to the new catalogue.
// Otherwise the kept-aside catalogue becomes the local file at the next start.
class JsonDropBoxDownload : public engine::Behaviour {
public:
    // The catalogue-received event: raised after each write of the local catalogue file.
    static engine::Event& gotJsonEvent();

    engine::Weak<engine::Object> allUIObj;
    engine::Weak<engine::Object> ScriptsObj;
    // Path of the catalogue in the storage account, without a leading "/"; the setting
    // CataloguePath (MODSHELF_CATALOGUE_PATH) replaces the scene's value.
    std::string _dropboxJsonPath = "catalogue/mods.json";
    engine::Weak<engine::Object> loadIcon;
    // Shown while the main UI runs on a catalogue that could not be updated; its text says
    // what failed: the download or the write.
    engine::Weak<engine::Object> offlineNotice;
    // The notice's text, and its button (hidden until a newer catalogue has been kept aside).
    engine::Weak<engine::ui::Text> offlineNoticeText;
    engine::Weak<engine::ui::Button> newerCatalogueButton;
    static constexpr std::string_view NewerCatalogueText = "New mods are available";
    // Shown while the catalogue of a static host's head that has expired is shown.
    static constexpr std::string_view OutOfDateText = "The catalogue may be out of date";
    // On the loading screen: why the catalogue could not be had, and a button that asks again
    // at once. Both hidden until a failure; may be absent.
    engine::Weak<engine::ui::Text> failureText;
    engine::Weak<engine::ui::Button> retryButton;
    // The loading screen's spinner: stopped under a failure, so that a screen waiting for the
    // next attempt turns nothing (and costs no frames), and turned again by Retry. May be absent.
    engine::Weak<engine::Object> loadSpinner;

    double firstRetryDelay = 1.0;
    double maxRetryDelay = 30.0;
    // How long the loading screen waits for a download, stalled or not, before the main UI
    // shows a catalogue from an earlier run.
    double earlierCatalogueAfter = 3.0;
    // How long a catalogue request may go unanswered before the loading screen says so.
    double stalledNoticeAfter = 8.0;

    void Start() override;
    engine::Routine DownloadJson();
    // Ends the wait before the next attempt, or a request that hangs: the next attempt starts
    // in this frame's routines.
    void RetryNow();

    // What the last attempt ended with, for the notice and for tests.
    bool ShowingEarlierCatalogue() const { return _showingEarlier; }
    bool Downloaded() const { return _downloaded; }
    // Whether the service answered that the stored catalogue is current (304).
    bool Unchanged() const { return _unchanged; }
    // The reason shown for the last failure; empty before one.
    const std::string& FailureReason() const { return _failureReason; }

    // The newer catalogue kept aside becomes this run's: every reader rebuilds from it.
    void SwitchToNewerCatalogue();

private:
    // The catalogue from the static host (StaticHostDownload.h): true when the run has one
    // from there, false when the host failed with nothing on the device and the storage
    // account is configured to fall back to. With nothing on the device the main UI shows as
    // soon as the open category's shard is in, and this goes on until the head is committed.
    engine::Task<bool> FromStaticHost(StaticHostSettings settings);
    // The catalogue's request policy, with this behaviour's retry delays.
    FetchPolicy Policy() const;
    void ShowMainUi();
    // The catalogue is in place: the event, then the main UI.
    void Announce();
    // Parses the downloaded catalogue and stores it (or keeps it aside); why not, if it was not.
    engine::Task<std::optional<StorageError>> Store(FetchResult answer);
    void ShowFailure(StorageFailure failure);
    // Shows the main UI with the catalogue of an earlier run, when there is one and the main UI
    // is not showing yet.
    void ShowEarlierCatalogue();
    void ShowNewerNotice();
    std::string StoredETag(const std::string& localPath);
    bool _initialized = false;
    bool _showingEarlier = false;
    bool _downloaded = false;
    bool _unchanged = false;
    // The download under way: RetryNow asks through it.
    std::shared_ptr<FetchControl> _fetch;
    // Counts the catalogue requests, so that a stall notice meant for one is not shown for another.
    int _attempt = 0;
    // The stored catalogue did not read, so its ETag is sent no more this run.
    bool _storedUnreadable = false;
    std::string _failureReason;
};
