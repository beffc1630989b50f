#include "app/catalogue/JsonDropBoxDownload.h"

#include <chrono>
#include <filesystem>
#include <random>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticHostDownload.h"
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
    _retryNow = true;
}

void JsonDropBoxDownload::ShowFailure(StorageFailure failure) {
    _failureReason = StorageFailureText(failure);
    if (failureText) {
        failureText->GetObject().SetActive(true);
        failureText->SetText(_failureReason);
    }
    if (retryButton) retryButton->GetObject().SetActive(true);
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
    std::mt19937 jitterSource(std::random_device{}());
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    double delay = firstRetryDelay;
    bool renewedOnce = false;

    for (;;) {
        _retryNow = false;
        std::string failure;
        StorageFailure reason = StorageFailure::NoConnection;
        std::optional<double> retryAfter;
        if (!_initialized) {
            try {
                co_await DropboxHelper::Initialize(engine);
                _initialized = DropboxHelper::HasToken();
            } catch (const StorageError& e) {
                GetLog().Error(std::string("Could not obtain the storage token: ") + e.what(), &GetObject());
                reason = e.failure;
                retryAfter = e.retryAfter;
            } catch (const std::exception& e) {
                GetLog().Error(std::string("Could not obtain the storage token: ") + e.what(), &GetObject());
            }
        }
        if (_initialized) {
            const std::uint64_t generation = DropboxHelper::TokenGeneration();
            engine::net::HttpRequest request = DropboxHelper::GetRequestForFileDownload(engine, _dropboxJsonPath);
            // Conditional on the stored catalogue's ETag, but only while that file still reads:
            // an answer of "unchanged" must leave a catalogue to show. The file is read while the
            // request is out; if it does not read, an answer of "unchanged" is asked again
            // without the ETag.
            const std::string etag = StoredETag(localPath);
            if (!etag.empty()) request.SetHeader("If-None-Match", etag);
            request.Send();
            if (!etag.empty()) {
                auto read = catalogue.ReadOnWorker();
                if (!co_await read) _storedUnreadable = true;
            }
            // A request that hangs is a failure to the user long before the transfer gives up:
            // the reason and Retry show after stalledNoticeAfter, and Retry asks anew at once.
            const std::int64_t stalledAt = engine.TimeNanos() + engine::SecondsToNanos(stalledNoticeAfter);
            co_await engine::WaitUntil{[this, &request, &engine, stalledAt] {
                                           return request.IsDone() || _retryNow || engine.TimeNanos() >= stalledAt;
                                       },
                                       [stalledAt] { return stalledAt; }};
            if (!request.IsDone() && !_retryNow) {
                GetLog().Warning("The catalogue download is not answering; still waiting", &GetObject());
                ShowFailure(StorageFailure::Stalled);
                co_await engine::WaitUntil{[this, &request] { return request.IsDone() || _retryNow; },
                                           engine::NeverByItself};
            }
            if (!request.IsDone()) {
                request.Release();
                continue;
            }

            // Any refusal of the token (expired, or unknown to a restarted service) renews it
            // once; a refusal right after a renewal is a failure of its own.
            if (DropboxHelper::IsAuthFailure(request) && !renewedOnce) {
                request.Release();
                renewedOnce = true;
                try {
                    co_await DropboxHelper::RenewToken(engine, generation);
                    continue;
                } catch (const StorageError& e) {
                    GetLog().Error(std::string("Could not renew the storage token: ") + e.what(), &GetObject());
                    _initialized = false;
                    failure = std::string("Catalogue download failed: ") + e.what();
                    reason = e.failure;
                    retryAfter = e.retryAfter;
                }
            } else if (request.Result() == engine::net::HttpResult::Success && !etag.empty() &&
                       request.StatusCode() == 304) {
                request.Release();
                if (_storedUnreadable) continue;
                DropboxHelper::NoteServiceAnswered();
                _downloaded = true;
                _unchanged = true;
                GetLog().Info("Catalogue unchanged on the storage service (304): keeping " + localPath);
                if (_showingEarlier) {
                    if (offlineNotice) offlineNotice->SetActive(false);
                    co_return;
                }
                GetLog().Info("Catalogue received: raising gotJsonEvent");
                gotJsonEvent().Invoke();
                ShowMainUi();
                GetLog().Info("Main UI shown");
                co_return;
            } else if (request.Result() == engine::net::HttpResult::Success) {
                renewedOnce = false;
                // The parser reads the body where it lies, given zeroes after it: the room for
                // them came with the body when its length was announced.
                std::vector<std::uint8_t> received = request.TakeBody();
                const std::size_t size = received.size();
                received.resize(size + JsonImgStruct::Content::ReadPadding);
                auto body = std::make_shared<const std::vector<std::uint8_t>>(std::move(received));
                const std::string_view text(reinterpret_cast<const char*>(body->data()), size);
                const std::string answerTag = request.ResponseHeader("ETag").value_or("");
                request.Release();
                DropboxHelper::NoteServiceAnswered();
                GetLog().Info(text);
                // Only a document of the catalogue's form replaces the local file: an error
                // answer or a truncated body never does. It is parsed on a worker, and the
                // worker's parser buffers go with the parse.
                auto parse = RunCatalogue::ParseOnWorker(engine, body, size);  // named: see RunCatalogue
                RunCatalogue::Parsed parsed = co_await parse;
                if (parsed.content && !parsed.content->AllData) {
                    parsed.content.reset();
                    parsed.error = "the document has no categories (\"elkoh6f\")";
                }
                if (!parsed.content) {
                    failure = "The downloaded catalogue was not stored: " + parsed.error;
                    reason = StorageFailure::Damaged;
                }
                if (failure.empty()) {
                    // A run already showing the earlier catalogue keeps it; the new one waits
                    // aside, so every reader of this run goes on seeing one and the same.
                    engine::DiskWriter* writer = _showingEarlier ? nullptr : engine.OffMainThreadWriter();
                    if (writer) {
                        // Written off the main thread; this routine waits for it, the frames do not.
                        engine::DiskWrite write = writer->Run([localPath, body, text, answerTag] {
                            // `body` keeps the bytes `text` views alive.
                            RunCatalogue::WriteWithETag(localPath, text, answerTag);
                        });
                        engine::DiskWriteResult written = co_await write;
                        if (!written.ok) {
                            failure = "The downloaded catalogue was not stored: " + written.error;
                            reason = StorageFailure::WriteFailed;
                        }
                    } else {
                        try {
                            if (_showingEarlier)
                                catalogue.KeepAside(text, answerTag, std::move(*parsed.content));
                            else
                                RunCatalogue::WriteWithETag(localPath, text, answerTag);
                        } catch (const std::exception& e) {
                            failure = std::string("The downloaded catalogue was not stored: ") + e.what();
                            reason = StorageFailure::WriteFailed;
                        }
                    }
                }
                if (failure.empty()) {
                    _downloaded = true;
                    if (_showingEarlier) {
                        GetLog().Info("A newer catalogue was downloaded and kept aside in " + catalogue.AsidePath() +
                                      "; it takes effect at the next start or when the user asks for it");
                        ShowNewerNotice();
                        co_return;
                    }
                    catalogue.SetStored(std::move(*parsed.content));
                    GetLog().Info("Catalogue downloaded from the storage service and written to " + localPath);
                    GetLog().Info("Catalogue received: raising gotJsonEvent");
                    gotJsonEvent().Invoke();
                    ShowMainUi();
                    GetLog().Info("Main UI shown");
                    co_return;
                }
            } else {
                renewedOnce = false;
                failure = "Catalogue download failed: " + request.Error();
                reason = DropboxHelper::FailureOf(request);
                double asked = engine::net::RetryDelay(request, -1);
                if (asked >= 0) retryAfter = asked;
                request.Release();
            }
        }
        if (failure.empty()) failure = "Catalogue download failed: no storage token";

        const double backoff = delay * jitter(jitterSource);
        const double wait = retryAfter ? std::max(backoff, *retryAfter) : backoff;
        GetLog().Error(failure + "; retrying in " + std::to_string(static_cast<int>(wait + 0.5)) + " s", &GetObject());
        ShowFailure(reason);
        ShowEarlierCatalogue();
        const std::int64_t until = engine.TimeNanos() + engine::SecondsToNanos(wait);
        co_await engine::WaitUntil{[this, &engine, until] { return _retryNow || engine.TimeNanos() >= until; },
                                   [until] { return until; }};
        delay = std::min(maxRetryDelay, delay * 2);
    }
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
    double delay = firstRetryDelay;
    for (;;) {
        _retryNow = false;
        auto fetch = UpdateFromStaticHost(engine, settings, !stored);  // named: see RunCatalogue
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
                _downloaded = true;
                GetLog().Info("Catalogue of the static host's version " +
                              std::to_string(current ? current->head.version : 0) +
                              " written to " + localPath + ": raising gotJsonEvent");
                gotJsonEvent().Invoke();
                ShowMainUi();
                if (current) showOutOfDate(current->head);
                co_return true;
            }
            case StaticUpdate::Outcome::Failed:
                break;
        }
        GetLog().Error("The catalogue could not be had from the static host: " + update.error, &GetObject());
        if (stored) {
            if (offlineNoticeText && !catalogue.HasNewer()) offlineNoticeText->SetText("Catalogue could not be updated");
            if (offlineNotice) offlineNotice->SetActive(true);
            co_return true;
        }
        if (legacyConfigured) co_return false;
        ShowFailure(update.damaged ? StorageFailure::Damaged : StorageFailure::NoConnection);
        const std::int64_t until = engine.TimeNanos() + engine::SecondsToNanos(delay);
        co_await engine::WaitUntil{[this, &engine, until] { return _retryNow || engine.TimeNanos() >= until; },
                                   [until] { return until; }};
        delay = std::min(maxRetryDelay, delay * 2);
    }
}
