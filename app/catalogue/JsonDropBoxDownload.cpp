#include "app/catalogue/JsonDropBoxDownload.h"

#include <filesystem>
#include <random>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/RunCatalogue.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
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
    StartTask(StartAsync());
}

engine::Task<> JsonDropBoxDownload::StartAsync() {
    co_await EnsureToken();
    StartRoutine(DownloadJson());
}

engine::Task<bool> JsonDropBoxDownload::EnsureToken() {
    try {
        co_await DropboxHelper::Initialize(GetEngine());
        _initialized = DropboxHelper::HasToken();
    } catch (const std::exception& e) {
        GetLog().Error(std::string("Could not obtain the storage token: ") + e.what(), &GetObject());
        _initialized = false;
    }
    co_return _initialized;
}

void JsonDropBoxDownload::ShowMainUi() {
    if (loadIcon) loadIcon->SetActive(false);
    if (allUIObj) allUIObj->SetActive(true);
    if (ScriptsObj) ScriptsObj->SetActive(true);
}

std::string JsonDropBoxDownload::StoredETag(const std::string& localPath) {
    std::string etag = RunCatalogue::ReadETag(localPath);
    std::error_code ec;
    if (etag.empty() || !std::filesystem::is_regular_file(localPath, ec)) return {};
    // The file the ETag stands for has to read: it is what an answer of "unchanged" shows.
    return RunCatalogue::Of(GetEngine()).TryCurrent() ? etag : std::string();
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
    std::mt19937 jitterSource(std::random_device{}());
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    double delay = firstRetryDelay;
    bool renewedOnce = false;

    for (;;) {
        if (!_initialized) co_await EnsureToken();
        std::string failure;
        if (_initialized) {
            engine::net::HttpRequest request = DropboxHelper::GetRequestForFileDownload(engine, _dropboxJsonPath);
            // Conditional on the stored catalogue's ETag, but only while that file still reads:
            // an answer of "unchanged" must leave a catalogue to show.
            const std::string etag = StoredETag(localPath);
            if (!etag.empty()) request.SetHeader("If-None-Match", etag);
            request.Send();
            co_await engine::WaitUntil{[&request] { return request.IsDone(); }};

            if (DropboxHelper::IsExpiredTokenAnswer(request) && !renewedOnce) {
                request.Release();
                renewedOnce = true;
                try {
                    co_await DropboxHelper::RenewToken(engine);
                } catch (const std::exception& e) {
                    GetLog().Error(std::string("Could not renew the storage token: ") + e.what(), &GetObject());
                    _initialized = false;
                }
                continue;
            }
            renewedOnce = false;

            if (request.Result() == engine::net::HttpResult::Success && !etag.empty() && request.StatusCode() == 304) {
                request.Release();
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
            }
            if (request.Result() == engine::net::HttpResult::Success) {
                std::string text = request.Text();
                const std::string answerTag = request.ResponseHeader("ETag").value_or("");
                request.Release();
                GetLog().Info(text);
                // Only a document of the catalogue's form replaces the local file: an error
                // answer or a truncated body never does.
                std::optional<JsonImgStruct::Content> parsed;
                try {
                    engine::Log& log = GetLog();
                    parsed = JsonImgStruct::Content::Parse(text, [&log](const std::string& warning) { log.Warning(warning); });
                    if (!parsed->AllData) throw std::runtime_error("the document has no categories (\"elkoh6f\")");
                    // A run already showing the earlier catalogue keeps it; the new one waits
                    // aside, so every reader of this run goes on seeing one and the same.
                    if (_showingEarlier) catalogue.KeepAside(text, answerTag, std::move(*parsed));
                    else RunCatalogue::WriteWithETag(localPath, text, answerTag);
                } catch (const std::exception& e) {
                    failure = std::string("The downloaded catalogue was not stored: ") + e.what();
                }
                if (failure.empty()) {
                    _downloaded = true;
                    if (_showingEarlier) {
                        GetLog().Info("A newer catalogue was downloaded and kept aside in " + catalogue.AsidePath() +
                                      "; it takes effect at the next start or when the user asks for it");
                        ShowNewerNotice();
                        co_return;
                    }
                    catalogue.SetStored(std::move(*parsed));
                    GetLog().Info("Catalogue downloaded from the storage service and written to " + localPath);
                    GetLog().Info("Catalogue received: raising gotJsonEvent");
                    gotJsonEvent().Invoke();
                    ShowMainUi();
                    GetLog().Info("Main UI shown");
                    co_return;
                }
            } else {
                failure = "Catalogue download failed: " + request.Error();
                request.Release();
            }
        } else {
            failure = "Catalogue download failed: no storage token";
        }

        GetLog().Error(failure + "; retrying in " + std::to_string(static_cast<int>(delay + 0.5)) + " s", &GetObject());
        if (!_showingEarlier) {
            std::error_code ec;
            bool haveEarlier = false;
            if (std::filesystem::exists(localPath, ec)) haveEarlier = catalogue.TryCurrent() != nullptr;
            if (haveEarlier) {
                _showingEarlier = true;
                GetLog().Warning("The catalogue could not be updated; showing the one from the last run", &GetObject());
                ShowMainUi();
                if (offlineNotice) offlineNotice->SetActive(true);
            }
        }
        co_await engine::WaitSeconds{delay * jitter(jitterSource)};
        delay = std::min(maxRetryDelay, delay * 2);
    }
}
