#include "app/catalogue/JsonDropBoxDownload.h"

#include <filesystem>
#include <random>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonImgStruct.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Settings.h"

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

engine::Routine JsonDropBoxDownload::DownloadJson() {
    engine::Engine& engine = GetEngine();
    const std::string localPath =
        engine.GetService<engine::Paths>().dataDir + "/" + std::string(JsonImgStruct::Content::LocalFileName);
    std::mt19937 jitterSource(std::random_device{}());
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    double delay = firstRetryDelay;
    bool renewedOnce = false;

    for (;;) {
        if (!_initialized) co_await EnsureToken();
        std::string failure;
        if (_initialized) {
            engine::net::HttpRequest request = DropboxHelper::GetRequestForFileDownload(engine, _dropboxJsonPath);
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

            if (request.Result() == engine::net::HttpResult::Success) {
                std::string text = request.Text();
                request.Release();
                GetLog().Info(text);
                // Only a document of the catalogue's form replaces the local file: an error
                // answer or a truncated body never does.
                try {
                    JsonImgStruct::Content parsed = JsonImgStruct::Content::Parse(text);
                    if (!parsed.AllData) throw std::runtime_error("the document has no categories (\"elkoh6f\")");
                    engine::WriteFileAtomically(localPath, text);
                } catch (const std::exception& e) {
                    failure = std::string("The downloaded catalogue was not stored: ") + e.what();
                }
                if (failure.empty()) {
                    _downloaded = true;
                    GetLog().Info("Catalogue downloaded from the storage service and written to " + localPath);
                    if (_showingEarlier) {
                        GetLog().Info("The catalogue was updated; it takes effect at the next start");
                        co_return;
                    }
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
            if (std::filesystem::exists(localPath, ec)) {
                try {
                    haveEarlier = JsonImgStruct::Content::ReadFile(localPath).AllData.has_value();
                } catch (const std::exception&) {
                }
            }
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
