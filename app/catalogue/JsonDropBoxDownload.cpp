#include "app/catalogue/JsonDropBoxDownload.h"

#include <chrono>
#include <filesystem>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue/StorageFetch.h"
#include "engine/core/Awaitables.h"
#include "engine/core/DiskWriter.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/net/RetryAfter.h"
#include "engine/platform/Settings.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

engine::Event& JsonDropBoxDownload::gotJsonEvent() {
    // It exists for the whole run, so a listener can be added at any time.
    static engine::Event event;
    return event;
}

void JsonDropBoxDownload::Start() {
    if (auto* settings = GetEngine().FindService<engine::Settings>())
        _dropboxJsonPath = settings->Get("CataloguePath", "MODSHELF_CATALOGUE_PATH", _dropboxJsonPath);
    // The path is taken from the storage root with or without its leading "/".
    _dropboxJsonPath.erase(0, _dropboxJsonPath.find_first_not_of('/'));
    if (failureText) failureText->GetObject().SetActive(false);
    if (retryButton) {
        retryButton->GetObject().SetActive(false);
        retryButton->onClick.RemoveAllListeners();
        retryButton->onClick.AddListener(*this, [this] { RetryNow(); });
    }
    // A stall shows no failure for a long while: the catalogue of an earlier run does not wait
    // for it.
    Invoke([this] { ShowEarlierCatalogue(); }, earlierCatalogueAfter);
    StartRoutine(DownloadJson());
}

void JsonDropBoxDownload::RetryNow() {
    GetLog().Info("Catalogue download: retrying now", &GetObject());
    if (_fetch) _fetch->RetryNow();
    if (loadSpinner) loadSpinner->SetActive(true);
}

void JsonDropBoxDownload::ShowFailure(StorageFailure failure) {
    _failureReason = StorageFailureText(failure);
    if (failureText) {
        failureText->GetObject().SetActive(true);
        failureText->SetText(_failureReason);
    }
    if (retryButton) retryButton->GetObject().SetActive(true);
    if (loadSpinner) loadSpinner->SetActive(false);
    // The notice names what failed: the download, or only the write of what came.
    if (offlineNoticeText && !RunCatalogue::Of(GetEngine()).HasNewer())
        offlineNoticeText->SetText(failure == StorageFailure::WriteFailed ? "Catalogue could not be saved"
                                                                          : "Catalogue could not be updated");
}

void JsonDropBoxDownload::ShowEarlierCatalogue() {
    if (_showingEarlier || _downloaded) return;
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(catalogue.LocalPath(), ec) || !catalogue.TryCurrent()) return;
    _showingEarlier = true;
    GetLog().Warning("The catalogue could not be updated; showing the one from the last run", &GetObject());
    ShowMainUi();
    if (offlineNotice) offlineNotice->SetActive(true);
}

FetchPolicy JsonDropBoxDownload::Policy() const {
    FetchPolicy policy = FetchPolicy::Catalogue();
    policy.firstRetryDelay = firstRetryDelay;
    policy.maxRetryDelay = maxRetryDelay;
    return policy;
}

void JsonDropBoxDownload::ShowMainUi() {
    if (loadIcon) loadIcon->SetActive(false);
    if (allUIObj) allUIObj->SetActive(true);
    if (ScriptsObj) ScriptsObj->SetActive(true);
}

std::string JsonDropBoxDownload::StoredETag(const std::string& localPath) {
    if (_storedUnreadable) return {};
    std::string etag = RunCatalogue::ReadETag(localPath);
    std::error_code ec;
    if (etag.empty() || !std::filesystem::is_regular_file(localPath, ec)) return {};
    return etag;
}

void JsonDropBoxDownload::ShowNewerNotice() {
    if (offlineNoticeText) offlineNoticeText->SetText(std::string(NewerCatalogueText));
    if (newerCatalogueButton) {
        newerCatalogueButton->GetObject().SetActive(true);
        newerCatalogueButton->onClick.RemoveAllListeners();
        newerCatalogueButton->onClick.AddListener(*this, [this] { SwitchToNewerCatalogue(); });
    }
    if (offlineNotice) offlineNotice->SetActive(true);
}

void JsonDropBoxDownload::SwitchToNewerCatalogue() {
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    if (!catalogue.HasNewer()) return;
    try {
        catalogue.SwitchToNewer();
    } catch (const std::exception& e) {
        GetLog().Error(std::string("The newer catalogue could not be shown: ") + e.what(), &GetObject());
        return;
    }
    _showingEarlier = false;
    if (offlineNotice) offlineNotice->SetActive(false);
    gotJsonEvent().Invoke();
}

namespace {

// Reads the stored catalogue on a worker while the request is out; `read` holds whether it
// read once done.
engine::Task<> ReadStored(RunCatalogue& catalogue, std::shared_ptr<std::optional<bool>> read) {
    *read = co_await catalogue.ReadOnWorker();
}

}  // namespace

engine::Routine JsonDropBoxDownload::DownloadJson() {
    engine::Engine& engine = GetEngine();
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    const std::string localPath = catalogue.LocalPath();
    try {
        catalogue.PromoteKeptAside();
    } catch (const std::exception& e) {
        GetLog().Error(e.what(), &GetObject());
    }
    std::optional<StaticHostSettings> staticHost;
    try {
        staticHost = StaticHostSettings::Of(engine);
    } catch (const std::exception& e) {
        GetLog().Error(std::string("The static host cannot be used: ") + e.what(), &GetObject());
    }
    if (staticHost) {
        auto fromStatic = FromStaticHost(std::move(*staticHost));  // named: see RunCatalogue
        if (co_await fromStatic) co_return;
        GetLog().Warning("The static host failed with no catalogue on the device; reading the catalogue from the "
                         "storage account",
                         &GetObject());
    }
    _fetch = std::make_shared<FetchControl>();
    const FetchPolicy policy = Policy();
    int failures = 0;

    for (;;) {
        // Conditional on the stored catalogue's ETag, but only while that file still reads: an
        // answer of "unchanged" must leave a catalogue to show. The file is read while the
        // request is out; if it does not read, an answer of "unchanged" is asked again without
        // the ETag.
        const std::string etag = StoredETag(localPath);
        auto storedRead = std::make_shared<std::optional<bool>>();
        if (!etag.empty())
            engine.StartTask(ReadStored(catalogue, storedRead), [storedRead](std::exception_ptr error) {
                if (error) *storedRead = false;
            });
        FetchRequest request = StorageFile(_dropboxJsonPath);
        request.control = _fetch;
        if (!etag.empty())
            request.make = [path = _dropboxJsonPath, etag](engine::Engine& engine) {
                engine::net::HttpRequest made = DropboxHelper::GetRequestForFileDownload(engine, path);
                made.SetHeader("If-None-Match", etag);
                return made;
            };
        request.onFailed = [this](const engine::net::HttpRequest& failed) {
            GetLog().Warning("The catalogue request failed: " + failed.Error(), &GetObject());
        };
        // A request that hangs is a failure to the user long before the transfer gives up: the
        // reason and Retry show after stalledNoticeAfter, and Retry asks anew at once.
        const int attempt = ++_attempt;
        Invoke(
            [this, attempt] {
                if (attempt != _attempt || !_fetch->Waiting()) return;
                GetLog().Warning("The catalogue download is not answering; still waiting", &GetObject());
                ShowFailure(StorageFailure::Stalled);
            },
            stalledNoticeAfter);

        std::optional<StorageError> failed;
        std::optional<FetchResult> answer;
        try {
            answer = co_await Fetch(engine, policy, std::move(request));
        } catch (const StorageError& e) {
            failed = e;
        }
        ++_attempt;
        if (!etag.empty() && !storedRead->has_value()) {
            engine::WaitUntil read{[storedRead] { return storedRead->has_value(); }, engine::NeverByItself};
            co_await read;
        }
        if (!etag.empty() && !**storedRead) _storedUnreadable = true;

        if (answer && answer->status == 304) {
            if (_storedUnreadable) continue;
            _downloaded = true;
            _unchanged = true;
            GetLog().Info("Catalogue unchanged on the storage service (304): keeping " + localPath);
            if (_showingEarlier) {
                if (offlineNotice) offlineNotice->SetActive(false);
                co_return;
            }
            Announce();
            co_return;
        }
        if (answer) {
            auto stored = Store(std::move(*answer));
            failed = co_await stored;
            if (!failed) co_return;
        }

        ++failures;
        const double wait = _fetch->RetryDelay(policy, failures, failed->retryAfter);
        GetLog().Error(std::string("Catalogue download failed: ") + failed->what() + "; retrying in " +
                           std::to_string(static_cast<int>(wait + 0.5)) + " s",
                       &GetObject());
        ShowFailure(failed->failure);
        ShowEarlierCatalogue();
        co_await WaitBeforeRetry(engine, _fetch, wait);
    }
}

void JsonDropBoxDownload::Announce() {
    GetLog().Info("Catalogue received: raising gotJsonEvent");
    gotJsonEvent().Invoke();
    ShowMainUi();
    GetLog().Info("Main UI shown");
}

engine::Task<std::optional<StorageError>> JsonDropBoxDownload::Store(FetchResult answer) {
    engine::Engine& engine = GetEngine();
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    const std::string localPath = catalogue.LocalPath();
    // The parser reads the body where it lies, given zeroes after it: the room for them came
    // with the body when its length was announced.
    std::vector<std::uint8_t> received = std::move(answer.body);
    const std::size_t size = received.size();
    received.resize(size + JsonImgStruct::Content::ReadPadding);
    auto body = std::make_shared<const std::vector<std::uint8_t>>(std::move(received));
    const std::string_view text(reinterpret_cast<const char*>(body->data()), size);
    const std::string answerTag = answer.Header("ETag").value_or("");
    GetLog().Info(text);
    // Only a document of the catalogue's form replaces the local file: an error answer or a
    // truncated body never does. It is parsed on a worker, and the worker's parser buffers go
    // with the parse.
    auto parse = RunCatalogue::ParseOnWorker(engine, body, size);  // named: see RunCatalogue
    RunCatalogue::Parsed parsed = co_await parse;
    if (parsed.content && !parsed.content->AllData) {
        parsed.content.reset();
        parsed.error = "the document has no categories (\"elkoh6f\")";
    }
    if (!parsed.content)
        co_return StorageError(StorageFailure::Damaged, "the downloaded catalogue was not stored: " + parsed.error);
    auto notStored = [](const std::string& error) {
        return StorageError(LocalWriteFailure(error), "the downloaded catalogue was not stored: " + error);
    };
    // A run already showing the earlier catalogue keeps it; the new one waits aside, so every
    // reader of this run goes on seeing one and the same.
    engine::DiskWriter* writer = _showingEarlier ? nullptr : engine.OffMainThreadWriter();
    if (writer) {
        // Written off the main thread; this routine waits for it, the frames do not.
        engine::DiskWrite write = writer->Run([localPath, body, text, answerTag] {
            // `body` keeps the bytes `text` views alive.
            RunCatalogue::WriteWithETag(localPath, text, answerTag);
        });
        engine::DiskWriteResult written = co_await write;
        if (!written.ok) co_return notStored(written.error);
    } else {
        try {
            if (_showingEarlier)
                catalogue.KeepAside(text, answerTag, std::move(*parsed.content));
            else
                RunCatalogue::WriteWithETag(localPath, text, answerTag);
        } catch (const std::exception& e) {
            co_return notStored(e.what());
        }
    }
    _downloaded = true;
    if (_showingEarlier) {
        GetLog().Info("A newer catalogue was downloaded and kept aside in " + catalogue.AsidePath() +
                      "; it takes effect at the next start or when the user asks for it");
        ShowNewerNotice();
        co_return std::nullopt;
    }
    catalogue.SetStored(std::move(*parsed.content));
    GetLog().Info("Catalogue downloaded from the storage service and written to " + localPath);
    Announce();
    co_return std::nullopt;
}

engine::Task<bool> JsonDropBoxDownload::FromStaticHost(StaticHostSettings settings) {
    engine::Engine& engine = GetEngine();
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    const std::string localPath = catalogue.LocalPath();
    static_catalogue::Store store = StaticStoreOf(engine);
    // A head staged by the last run commits once its catalogue has become the local file.
    if (store.CommitPending(localPath, settings.keys)) GetLog().Info("The catalogue staged by the last run is committed");
    std::optional<static_catalogue::Store::Committed> current = store.Current(settings.keys);
    const bool stored = current && store.Reconcile(*current, localPath) && catalogue.TryCurrent();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto showOutOfDate = [this, now](const catalogue_format::Head& head) {
        if (!head.Expired(now)) return;
        GetLog().Warning("The static host's catalogue has expired; showing it all the same", &GetObject());
        if (offlineNoticeText) offlineNoticeText->SetText(std::string(OutOfDateText));
        if (offlineNotice) offlineNotice->SetActive(true);
    };
    if (stored) {
        // The catalogue on the device shows at once; a newer one is staged meanwhile and
        // taken at the next start or when the user asks for it.
        _downloaded = true;
        GetLog().Info("Catalogue of the static host's version " + std::to_string(current->head.version) +
                      " read from the device: raising gotJsonEvent");
        gotJsonEvent().Invoke();
        ShowMainUi();
        showOutOfDate(current->head);
    }
    const bool legacyConfigured = [&] {
        const auto* s = engine.FindService<engine::Settings>();
        return s && !s->Get("RefreshToken", "MODSHELF_REFRESH_TOKEN", "").empty();
    }();
    _fetch = std::make_shared<FetchControl>();
    const FetchPolicy policy = Policy();
    int failures = 0;
    // A cold start shows the first screen as soon as its category is in; the rest of the
    // catalogue follows within the same update.
    bool shown = stored;
    auto showFirstScreen = [this, &shown] {
        shown = true;
        _downloaded = true;
        GetLog().Info("The first screen's category from the static host is in: raising gotJsonEvent");
        gotJsonEvent().Invoke();
        ShowMainUi();
    };
    for (;;) {
        // Named, not a temporary of the co_await: see RunCatalogue.
        auto fetch = UpdateFromStaticHost(engine, settings, !stored, shown ? std::function<void()>() : showFirstScreen);
        const StaticUpdate update = co_await fetch;
        switch (update.outcome) {
            case StaticUpdate::Outcome::Unchanged:
                GetLog().Info("The static host has no newer catalogue" +
                              (update.error.empty() ? std::string() : ": " + update.error));
                if (stored) co_return true;
                break;  // an older head than the device's, which could not make its own catalogue
            case StaticUpdate::Outcome::Staged:
                GetLog().Info("A newer catalogue from the static host is staged; it takes effect at the next start "
                              "or when the user asks for it");
                ShowNewerNotice();
                co_return true;
            case StaticUpdate::Outcome::Committed: {
                current = store.Current(settings.keys);
                GetLog().Info("Catalogue of the static host's version " +
                              std::to_string(current ? current->head.version : 0) + " written to " + localPath +
                              " and committed");
                if (!shown) showFirstScreen();
                if (current) showOutOfDate(current->head);
                co_return true;
            }
            case StaticUpdate::Outcome::Failed:
                break;
        }
        GetLog().Error("The catalogue could not be had from the static host: " + update.error, &GetObject());
        if (shown && !stored) {
            // The run goes on with the categories it has; the next start fetches what is missing.
            if (offlineNoticeText) offlineNoticeText->SetText("Catalogue could not be saved");
            if (offlineNotice) offlineNotice->SetActive(true);
            co_return true;
        }
        if (stored) {
            if (offlineNoticeText && !catalogue.HasNewer()) offlineNoticeText->SetText("Catalogue could not be updated");
            if (offlineNotice) offlineNotice->SetActive(true);
            co_return true;
        }
        if (legacyConfigured) co_return false;
        ShowFailure(update.damaged ? StorageFailure::Damaged : StorageFailure::NoConnection);
        auto wait = WaitBeforeRetry(engine, _fetch, _fetch->RetryDelay(policy, ++failures, std::nullopt));
        co_await wait;
    }
}
