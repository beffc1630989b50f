#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/Card.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/ui/RawImage.h"
#include "sdk/attribution/Attribution.h"
#include "tests/reliability/TcpRelay.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using modshelf::reliability::TcpRelay;
using modshelf::test::TestRuntime;
using tools::testing::EmulatorProcess;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

std::string Png(int width, int height) {
    engine::gfx::Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height * 4, 90);
    auto png = engine::gfx::EncodePng(image);
    return std::string(png.begin(), png.end());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kCatalogue =
    R"({"elkoh6f": {"Cars": [{"-dl": "Red car", "t3o_": "Fast", "w9a4g": "pictures/red.png", "4mt5": "mods/red.zip"}]}})";

// How a cell of the matrix makes its resource fail, and how the service comes back.
enum class Breakage {
    Fault,    // an emulator fault rule; cleared to come back
    Down,     // the resource's host refuses connections; it listens again to come back
    Missing,  // the file is not in storage (409 path/not_found); put back to come back
    Expired,  // every access token issued so far expires; the app renews it by itself
};

struct Cell {
    const char* name;
    Breakage breakage;
    nlohmann::json fault;
    // What the log line of the failure says, besides naming the resource.
    const char* logged;
};

nlohmann::json Rule(const char* match, nlohmann::json rule) {
    rule["match"] = match;
    return rule;
}

// The app's own pieces over the storage emulator, each host behind a relay that can go down:
// the token endpoint, the content host and the collector. The HTTP client gives up on a
// connection that moves no byte for three seconds, so stalls end soon; less would cut a sound
// transfer short on a busy machine (the whole suite running side by side).
class FaultMatrixTest : public ::testing::Test {
protected:
    TestRuntime t{[] {
        engine::RuntimeOptions options;
        options.noGraphics = true;
        options.http.stallTimeout = std::chrono::milliseconds(3000);
        options.http.connectTimeout = std::chrono::milliseconds(3000);
        return options;
    }()};
    engine::Engine& engine = t.Engine();
    fs::path storage = t.folders.root / "storage";
    fs::path collectorLog = t.folders.root / "collector.jsonl";
    std::string picture = Png(24, 16);
    std::string mod = RandomBytes(300 * 1024 + 5, 7);
    std::unique_ptr<EmulatorProcess> emulator;
    std::unique_ptr<TcpRelay> api, content, collector;

    void SetUp() override {
        DropboxHelper::ResetForTests();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        WriteStorage("catalogue/mods.json", kCatalogue);
        WriteStorage("pictures/red.png", picture);
        WriteStorage("mods/red.zip", mod);
        emulator =
            std::make_unique<EmulatorProcess>(storage, t.folders.root / "emulator.log",
                                              std::vector<std::string>{"--collector-log", collectorLog.string()});
        api = std::make_unique<TcpRelay>(emulator->Port());
        content = std::make_unique<TcpRelay>(emulator->Port());
        collector = std::make_unique<TcpRelay>(emulator->Port());
        api->Up();
        content->Up();
        collector->Up();
        auto& s = t.runtime->GetSettings();
        s.Set("AppKey", tools::testing::AppKey);
        s.Set("AppSecret", tools::testing::AppSecret);
        s.Set("RefreshToken", tools::testing::RefreshToken);
        s.Set("ApiBase", api->Url());
        s.Set("ContentBase", content->Url());
    }
    void TearDown() override {
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        t.runtime.reset();
    }

    void WriteStorage(const std::string& relative, const std::string& bytes) {
        fs::create_directories((storage / relative).parent_path());
        std::ofstream(storage / relative, std::ios::binary) << bytes;
    }
    void Control(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = method == "DELETE" ? control.Delete(path) : control.Post(path, body, "application/json");
        ASSERT_TRUE(answer && answer->status == 200) << method << " " << path << " " << body;
    }
    bool GetToken() {
        engine.StartTask(DropboxHelper::Initialize(engine));
        return Until([] { return DropboxHelper::HasToken(); });
    }
    // Faults play out in real time (a stall ends after three seconds of it), so the game-time
    // budget is wide and the real-time watchdog decides.
    bool Until(const std::function<bool()>& condition) { return t.RunUntil(condition, 3600); }

    // Breaks the resource `host` serves (its storage file is `stored`) as the cell says.
    void Break(const Cell& cell, TcpRelay& host, const std::string& stored = "") {
        switch (cell.breakage) {
            case Breakage::Fault:
                Control("POST", "/_emulator/faults", cell.fault.dump());
                break;
            case Breakage::Down:
                host.Down();
                break;
            case Breakage::Missing:
                fs::rename(storage / stored, storage / (stored + ".away"));
                break;
            case Breakage::Expired:
                Control("POST", "/_emulator/expire-tokens");
                break;
        }
    }
    void Repair(const Cell& cell, TcpRelay& host, const std::string& stored = "") {
        switch (cell.breakage) {
            case Breakage::Fault:
                Control("DELETE", "/_emulator/faults");
                break;
            case Breakage::Down:
                host.Up();
                break;
            case Breakage::Missing:
                fs::rename(storage / (stored + ".away"), storage / stored);
                break;
            case Breakage::Expired:
                break;
        }
    }
    bool Logged(const std::string& fragment) { return t.capture->Contains(fragment); }
    std::string Errors() {
        std::string all;
        for (auto level : {engine::LogLevel::Warning, engine::LogLevel::Error})
            for (const auto& text : t.capture->Texts(level)) all += text + "\n";
        return all;
    }
};

}  // namespace

// The token request at the start: the catalogue download waits for a token, retrying, and
// goes on once the token endpoint answers again. Nothing is stored meanwhile.
TEST_F(FaultMatrixTest, TokenRequestFailuresAreLoggedAndTheCatalogueFollowsOnceItAnswers) {
    const std::vector<Cell> cells = {
        {"refused", Breakage::Down, nullptr, "Cannot connect to destination host"},
        {"cut mid-body", Breakage::Fault, Rule("/oauth2/token", {{"cut_after", 40}}), "did not complete"},
        {"stalled", Breakage::Fault, Rule("/oauth2/token", {{"stall_ms", 20000}}), "Request timeout"},
        {"401", Breakage::Fault, Rule("/oauth2/token", {{"status", 401}}), "401"},
        {"429 with Retry-After", Breakage::Fault, Rule("/oauth2/token", {{"retry_after", 1}}), "429"},
        {"500", Breakage::Fault, Rule("/oauth2/token", {{"status", 500}}), "500"},
        {"503", Breakage::Fault, Rule("/oauth2/token", {{"status", 503}}), "503"},
        {"short body", Breakage::Fault, Rule("/oauth2/token", {{"short_by", 40}}), "did not complete"},
    };
    const fs::path local = t.folders.data / "QuillJsonFile";
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        DropboxHelper::ResetForTests();
        fs::remove(local);
        t.capture->Clear();
        Break(cell, *api);
        engine::Object& root = engine.CreateObject("Main");
        engine::Object& allUi = root.CreateChild("AllUI");
        allUi.SetActive(false);
        auto& download = root.AddComponent<JsonDropBoxDownload>();
        download.allUIObj = &allUi;
        download.firstRetryDelay = 0.2;
        ASSERT_TRUE(Until([&] { return Logged("Catalogue download failed: no storage token"); })) << Errors();
        EXPECT_TRUE(Logged(cell.logged)) << Errors();
        // A body that broke off after the token began is never logged.
        for (const auto& entry : t.capture->Entries())
            EXPECT_FALSE(std::regex_search(entry.text, std::regex("sl\\.[A-Za-z0-9_-]{4}"))) << entry.text;
        EXPECT_FALSE(fs::exists(local));
        EXPECT_FALSE(allUi.ActiveSelf());

        Repair(cell, *api);
        ASSERT_TRUE(Until([&] { return allUi.ActiveSelf(); })) << Errors();
        EXPECT_EQ(ReadFile(local), kCatalogue);
        engine.Destroy(root);
        engine.StepFrames(1);
    }
}

// The catalogue's own cells beyond tests/app/storage: a stalled answer, one that stalls after
// part of its body, and a content host that is down and comes back.
TEST_F(FaultMatrixTest, CatalogueStallsAndOutagesStoreNothingAndTheDownloadGoesOnWhenItAnswers) {
    const std::vector<Cell> cells = {
        {"stalled", Breakage::Fault, Rule("/catalogue/*", {{"stall_ms", 20000}}), "Request timeout"},
        {"stalled mid-body", Breakage::Fault, Rule("/catalogue/*", {{"cut_after", 30}, {"stall_ms", 20000}}),
         "Request timeout"},
        {"refused", Breakage::Down, nullptr, "Cannot connect to destination host"},
    };
    ASSERT_TRUE(GetToken());
    const fs::path local = t.folders.data / "QuillJsonFile";
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        fs::remove(local);
        t.capture->Clear();
        Break(cell, *content);
        engine::Object& root = engine.CreateObject("Main");
        engine::Object& allUi = root.CreateChild("AllUI");
        allUi.SetActive(false);
        auto& download = root.AddComponent<JsonDropBoxDownload>();
        download.allUIObj = &allUi;
        download.firstRetryDelay = 0.2;
        ASSERT_TRUE(Until([&] { return Logged("Catalogue download failed: "); })) << Errors();
        EXPECT_TRUE(Logged(cell.logged)) << Errors();
        EXPECT_FALSE(fs::exists(local));

        Repair(cell, *content);
        ASSERT_TRUE(Until([&] { return allUi.ActiveSelf(); })) << Errors();
        EXPECT_EQ(ReadFile(local), kCatalogue);
        engine.Destroy(root);
        engine.StepFrames(1);
    }
}

// Pictures: every attempt of one download fails, so it ends with no cache file; the next load
// once the service answers stores the served bytes. The expired token renews by itself.
TEST_F(FaultMatrixTest, PictureFailuresLeaveNoCacheFileAndTheNextLoadStoresTheServedPicture) {
    const char* match = "/pictures/red.png";
    const std::vector<Cell> cells = {
        {"refused", Breakage::Down, nullptr, "Cannot connect to destination host"},
        {"cut mid-body", Breakage::Fault, Rule(match, {{"cut_after", 40}}), "Quill741 Fail to load"},
        {"stalled", Breakage::Fault, Rule(match, {{"stall_ms", 20000}}), "Request timeout"},
        {"stalled mid-body", Breakage::Fault, Rule(match, {{"cut_after", 40}, {"stall_ms", 20000}}), "Request timeout"},
        {"missing (409)", Breakage::Missing, nullptr, "409"},
        {"429 with Retry-After", Breakage::Fault, Rule(match, {{"retry_after", 1}}), "429"},
        {"short body", Breakage::Fault, Rule(match, {{"short_by", 100}}), "Quill741 Fail to load"},
        {"error page with 200", Breakage::Fault, Rule(match, {{"status", 200}, {"body", "<html>portal</html>"}}),
         "pictures/red.png"},
        {"expired token", Breakage::Expired, nullptr, "The storage token expired"},
    };
    ASSERT_TRUE(GetToken());
    t.folders.WriteDataFile("QuillJsonFile", kCatalogue);
    engine::Object& holder = engine.CreateObject("Scripts");
    auto& loader = holder.AddComponent<LoadsCardManager>();
    engine.StepFrames(1);
    const fs::path cache = t.folders.data / PictureKey::CacheFileName("pictures/red.png");
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        fs::remove(cache);
        t.capture->Clear();
        engine::Object& element = holder.CreateChild("Card");
        Card card(&element.AddComponent<engine::ui::RawImage>(), "Cars", 0, "");
        Break(cell, *content, "pictures/red.png");
        engine.StartTask(loader.LoadPicture(card));
        if (cell.breakage == Breakage::Expired) {
            ASSERT_TRUE(Until([&] { return card.HasPicture(); })) << Errors();
            EXPECT_TRUE(Logged(cell.logged)) << Errors();
        } else {
            engine.StepFrames(1);
            ASSERT_TRUE(Until([&] { return loader.DownloadsInProgress() == 0; }));
            engine.StepFrames(5);
            EXPECT_TRUE(Logged(cell.logged)) << Errors();
            EXPECT_FALSE(fs::exists(cache)) << ReadFile(cache);
            // Whatever failed, the card shows the placeholder meanwhile, and can open.
            EXPECT_TRUE(loader.ShowsPlaceholder(*card.cardImg));
            Repair(cell, *content, "pictures/red.png");
            // The placeholder goes as the card leaves the screen; back on it, the card asks anew.
            if (card.HasPicture()) loader.ClearTexture(card.cardImg->TextureHandle());
            engine.StartTask(loader.LoadPicture(card));
            ASSERT_TRUE(Until([&] { return card.HasPicture(); })) << Errors();
        }
        EXPECT_EQ(ReadFile(cache), picture);
        loader.ClearCategoryPictures();
        engine.Destroy(element);
        engine.StepFrames(1);
    }
}

// Mod files: the download gives up with one error line and leaves nothing in Downloads/, not
// even its temporary file; pressed again once the service answers, it stores the served bytes.
TEST_F(FaultMatrixTest, ModFailuresLeaveNothingInDownloadsAndTheNextPressStoresTheServedFile) {
    const char* match = "/mods/red.zip";
    const std::vector<Cell> cells = {
        {"refused", Breakage::Down, nullptr, "Cannot connect to destination host"},
        {"stalled", Breakage::Fault, Rule(match, {{"stall_ms", 20000}}), "Request timeout"},
        {"stalled mid-body", Breakage::Fault, Rule(match, {{"cut_after", 100000}, {"stall_ms", 20000}}),
         "Request timeout"},
        {"429 with Retry-After", Breakage::Fault, Rule(match, {{"retry_after", 1}}), "429"},
        {"expired token", Breakage::Expired, nullptr, "The storage token expired"},
    };
    ASSERT_TRUE(GetToken());
    auto& screen = engine.CreateObject("ItemScreen").AddComponent<ItemScreen>();
    JsonImgStruct::MainData entry;
    entry.Name = "Red car";
    entry.FilePath = "mods/red.zip";
    const fs::path downloads = t.folders.data / "Downloads";
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        fs::remove_all(downloads);
        t.capture->Clear();
        Break(cell, *content);
        screen.DownloadModInternal(entry);
        if (cell.breakage != Breakage::Expired) {
            ASSERT_TRUE(Until([&] { return Logged("Download failed: "); })) << Errors();
            EXPECT_TRUE(Logged("Emp: Request error."));
            EXPECT_TRUE(Logged(cell.logged)) << Errors();
            EXPECT_FALSE(fs::exists(downloads));
            Repair(cell, *content);
            screen.DownloadModInternal(entry);
        }
        ASSERT_TRUE(Until([&] { return Logged("Mod downloaded!"); })) << Errors();
        EXPECT_TRUE(cell.breakage != Breakage::Expired || Logged(cell.logged)) << Errors();
        EXPECT_EQ(ReadFile(downloads / "red.zip"), mod);
        // The file and the service's Dropbox-API-Result kept beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 2);
        EXPECT_TRUE(fs::exists(ItemScreen::ResultHeaderPath((downloads / "red.zip").string())));
    }
}

// The attribution collector: a record waits in the outbox through the failure, with one
// warning, and arrives exactly once when the collector takes records again.
TEST_F(FaultMatrixTest, CollectorFailuresKeepTheRecordUntilItArrivesOnce) {
    const char* match = "/collector/events";
    const std::vector<Cell> cells = {
        {"refused", Breakage::Down, nullptr, "Cannot connect to destination host"},
        {"stalled", Breakage::Fault, Rule(match, {{"stall_ms", 20000}}), "Request timeout"},
        {"429 with Retry-After", Breakage::Fault, Rule(match, {{"retry_after", 1}}), "429"},
        {"500", Breakage::Fault, Rule(match, {{"status", 500}}), "500"},
        {"short acknowledgement", Breakage::Fault, Rule(match, {{"short_by", 10}}), "cannot deliver"},
    };
    attribution::AttributionConfig config;
    config.collectorUrl = collector->Url() + "/collector/events";
    config.firstRetrySeconds = 0.2;
    config.maxRetrySeconds = 0.4;
    auto& sdk = attribution::Attribution::Start(engine, config);
    std::vector<std::string> ids;
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        t.capture->Clear();
        Break(cell, *collector);
        attribution::AdRevenue record("admob_sdk");
        record.SetRevenue(0.0015, "USD");
        ids.push_back(sdk.TrackAdRevenue(record));
        ASSERT_TRUE(Until([&] { return Logged("attribution: cannot deliver"); })) << Errors();
        EXPECT_TRUE(Logged(cell.logged)) << Errors();
        EXPECT_EQ(sdk.Outbox().Ids(), std::vector<std::string>{ids.back()});
        Repair(cell, *collector);
        ASSERT_TRUE(Until([&] { return sdk.PendingCount() == 0; })) << Errors();
        EXPECT_TRUE(Logged("attribution: the collector takes records again"));
        EXPECT_EQ(sdk.Outbox().Count(), 0u);
    }
    std::vector<std::string> collected;
    std::istringstream lines(ReadFile(collectorLog));
    for (std::string line; std::getline(lines, line);)
        collected.push_back(nlohmann::json::parse(line).at("id").get<std::string>());
    EXPECT_EQ(collected, ids);
}
