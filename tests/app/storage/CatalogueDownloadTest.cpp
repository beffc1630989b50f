/*
 * Runs the catalogue download over HTTP against a storage emulator in its own process. The fixture
 * writes the served files, points the runtime's settings at the emulator and builds the few
 * objects the download shows or hides. A test then adds faults, runs the engine until the main UI
 * is active, and compares the local file, the log and the visible objects. The token and the event
 * are static and outlive a test, so they are reset in SetUp. A test that starts several downloads
 * destroys the earlier one and steps a frame before the next.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/RunCatalogue.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/net/HttpClient.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using modshelf::test::TestRuntime;
using tools::testing::EmulatorProcess;

namespace {

// The two catalogues have different categories, "Cars" and "Old", so a test can tell from the file
// or the parsed data which one is in use.
const std::string kCatalogue = R"({"elkoh6f": {"Cars": [{"-dl": "Red car"}], "Maps": []}})";
const std::string kEarlier = R"({"elkoh6f": {"Old": [{"-dl": "Old car"}]}})";

// The storage emulator over a fresh folder, and a runtime pointed at it.
class CatalogueDownloadTest : public ::testing::Test {
protected:
    // The engine reference and the storage path are initialised from this member, so it must come
    // first. It is also destroyed last, after the emulator that serves a folder and writes a log
    // inside its root.
    TestRuntime t;
    engine::Engine& engine = t.Engine();
    fs::path root = t.folders.root / "storage";
    std::unique_ptr<EmulatorProcess> emulator;
    engine::Object* loadIcon = nullptr;
    engine::Object* allUi = nullptr;
    engine::Object* scripts = nullptr;
    engine::Object* notice = nullptr;
    JsonDropBoxDownload* download = nullptr;
    std::vector<std::string> order;

    // The served file is written before the emulator starts, which also creates the root folder it
    // is given.
    void SetUp() override {
        DropboxHelper::ResetForTests();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        WriteStorageFile("catalogue/mods.json", kCatalogue);
        emulator = std::make_unique<EmulatorProcess>(root, t.folders.root / "emulator.log");
        PointAt(emulator->Url(), emulator->Url());
    }
    // Listeners capture the fixture and locals of a test by reference, so none may stay on the
    // static event after the test.
    void TearDown() override {
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        // The runtime's kept-alive connections go first, so the emulator stops at once.
        t.runtime.reset();
    }

    // Sets the credentials as well as the two addresses, so calling it again also undoes a wrong
    // key or token set by an earlier case.
    void PointAt(const std::string& api, const std::string& content) {
        auto& s = t.runtime->GetSettings();
        s.Set("AppKey", tools::testing::AppKey);
        s.Set("AppSecret", tools::testing::AppSecret);
        s.Set("RefreshToken", tools::testing::RefreshToken);
        s.Set("ApiBase", api);
        s.Set("ContentBase", content);
    }
    void WriteStorageFile(const std::string& relative, const std::string& text) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    // The rule goes to the emulator's control address, outside the download paths that the rules
    // match. A failed ASSERT here leaves only this helper; the test itself goes on with the
    // failure recorded.
    void AddFault(const nlohmann::json& rule) {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
        ASSERT_TRUE(answer && answer->status == 200) << rule.dump();
    }
    void ClearFaults() {
        httplib::Client control("127.0.0.1", emulator->Port());
        control.Delete("/_emulator/faults");
    }
    // A missing file reads as an empty string, which equals neither catalogue.
    std::string LocalCatalogue() {
        std::ifstream in(t.folders.data / "QuillJsonFile", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The scene wiring of the main scene, reduced to what the download touches.
    void StartDownload() {
        // This local object hides the fixture's storage path of the same name. Each call makes a
        // new set of objects and overwrites the fixture's pointers, so the earlier download must
        // be destroyed before they are lost.
        engine::Object& root = engine.CreateObject("Main");
        loadIcon = &root.CreateChild("LoadIcon");
        allUi = &root.CreateChild("AllUI");
        scripts = &root.CreateChild("Scripts");
        notice = &root.CreateChild("Notice");
        allUi->SetActive(false);
        scripts->SetActive(false);
        notice->SetActive(false);
        // The fields are filled in after the component is added and before the engine steps. Tests
        // rely on the same gap to change delays or add a button after this function returns.
        download = &root.AddComponent<JsonDropBoxDownload>();
        download->allUIObj = allUi;
        download->ScriptsObj = scripts;
        download->loadIcon = loadIcon;
        download->offlineNotice = notice;
    }
    // The download is real work: game time to spare by default.
    bool RunUntilShown(double seconds = modshelf::test::ForRealWork.game) {
        // Gives false when the time runs out, so callers assert on it before they look at the
        // outcome.
        return t.RunUntil([&] { return allUi->ActiveSelf(); }, seconds);
    }
};

}  // namespace

TEST(DropboxHelperTest, BasicCredentialsOfFifteenCharacterKeyAndSecretAreFortyFourCharacters) {
    // Key, colon and secret make 15 + 1 + 15 = 31 bytes. Base64 turns each started group of 3 into
    // 4 characters: 11 groups, 44 characters, and the one byte left over in the last group gives
    // two "=" at the end.
    std::string credentials = DropboxHelper::BasicCredentials("abcdefghij12345", "zyxwvutsrq67890");
    EXPECT_EQ(credentials.size(), 44u);
    EXPECT_EQ(credentials.back(), '=');
    EXPECT_EQ(DropboxHelper::BasicCredentials("Aladdin", "open sesame"), "QWgmTVQrizupeAZnTFYvy4DjXS==");
}

TEST(DropboxHelperTest, ApiArgIsHeaderSafeJson) {
    struct Case {
        std::string path, arg;
    };
    for (const Case& c : std::vector<Case>{
             {"a/b.json", R"({"path": "/a/b.json"})"},
             {"say \"hi\"\\x", R"({"path": "/say \"hi\"\\x"})"},
             {"caf\xc3\xa9/\xf0\x9f\x98\x80\x7f", R"({"path": "/caf\u00e9/\ud83d\ude00\u007f"})"},
             {"line\nbreak", R"({"path": "/line\nbreak"})"},
         }) {
        EXPECT_EQ(DropboxHelper::ApiArgForPath(c.path), c.arg);
    }
    // The byte 0xff cannot occur in UTF-8, so there is no text to escape and the call throws.
    EXPECT_THROW(DropboxHelper::ApiArgForPath("bad\xff"), std::invalid_argument);
}

TEST_F(CatalogueDownloadTest, DownloadsTheCatalogueAndRaisesTheEventBeforeShowingTheMainUi) {
    // The listener records the state at the moment of the event. The exact match on two entries
    // below therefore also proves that the event came only once.
    JsonDropBoxDownload::gotJsonEvent().AddListener([&] {
        order.push_back(allUi->ActiveSelf() ? "event after UI" : "event before UI");
        order.push_back(LocalCatalogue() == kCatalogue ? "file written" : "file missing");
    });
    StartDownload();
    ASSERT_TRUE(RunUntilShown());
    EXPECT_EQ(order, (std::vector<std::string>{"event before UI", "file written"}));
    EXPECT_FALSE(loadIcon->ActiveSelf());
    EXPECT_TRUE(scripts->ActiveSelf());
    EXPECT_TRUE(t.capture->Contains("Red car"));  // the body went to the log
    EXPECT_FALSE(t.capture->Contains(tools::testing::RefreshToken));
    EXPECT_FALSE(t.capture->Contains(tools::testing::AppSecret));
}

TEST_F(CatalogueDownloadTest, TokenEndpointErrorIsLoggedTwiceEndsAsARefusalAndLeavesTheTokenEmpty) {
    t.runtime->GetSettings().Set("RefreshToken", "wrong-token");
    bool done = false;
    std::optional<StorageFailure> failure;
    // The coroutine gets all it needs as parameters, because captures would live in the temporary
    // lambda, which is gone once this statement ends. The references stay valid since the test
    // waits for the task before its locals go.
    engine.StartTask([](engine::Engine& e, bool& d, std::optional<StorageFailure>& f) -> engine::Task<> {
        try {
            co_await DropboxHelper::Initialize(e);
        } catch (const StorageError& error) {
            f = error.failure;
        }
        d = true;
    }(engine, done, failure));
    ASSERT_TRUE(t.RunUntil([&] { return done; }));
    EXPECT_EQ(failure, StorageFailure::Refused);
    auto errors = t.capture->Texts(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    // The first line carries the HTTP status, the second the service's own error text.
    EXPECT_NE(errors[0].find("400"), std::string::npos);
    EXPECT_NE(errors[1].find("invalid_grant"), std::string::npos);
    EXPECT_FALSE(DropboxHelper::HasToken());
}

TEST_F(CatalogueDownloadTest, FailuresLeaveThePreviousCatalogueFileUntouched) {
    struct Case {
        const char* name;
        nlohmann::json fault;
    };
    std::vector<Case> cases = {
        {"missing file", nullptr},
        {"server error", {{"match", "/catalogue/*"}, {"status", 500}}},
        {"cut connection", {{"match", "/catalogue/*"}, {"cut_after", 10}}},
        {"rate limit", {{"match", "/catalogue/*"}, {"retry_after", 3}}},
        {"short body", {{"match", "/catalogue/*"}, {"short_by", 100}}},
        {"error body with 200", {{"match", "/catalogue/*"}, {"status", 200}, {"body", "<html>oops</html>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFaults();
        // A null fault stands for the case without a rule: the served file itself is removed, and
        // it is written back at the end of the round.
        if (c.fault.is_null())
            fs::remove(root / "catalogue/mods.json");
        else
            AddFault(c.fault);
        t.folders.WriteDataFile("QuillJsonFile", kEarlier);
        t.capture->Clear();
        StartDownload();
        // The earlier catalogue shows after the first failure, with the notice.
        ASSERT_TRUE(RunUntilShown());
        EXPECT_TRUE(notice->ActiveSelf());
        EXPECT_EQ(LocalCatalogue(), kEarlier);
        EXPECT_TRUE(t.capture->Contains("retrying"));
        // The failed download would go on retrying, so it is destroyed and a frame stepped before
        // the next round reuses the log and the files.
        engine.Destroy(download->GetObject());
        engine.StepFrames(1);
        WriteStorageFile("catalogue/mods.json", kCatalogue);
    }
}

TEST_F(CatalogueDownloadTest, RetriesUntilTheServiceAnswersThenShowsTheMainUi) {
    // Two requests fail and the third goes through, which gives exactly two "retrying" lines.
    // There is no earlier catalogue here, so the UI has to wait for the download and the notice
    // stays hidden.
    AddFault({{"match", "/catalogue/*"}, {"status", 503}, {"count", 2}});
    StartDownload();
    ASSERT_TRUE(RunUntilShown(30));
    EXPECT_EQ(LocalCatalogue(), kCatalogue);
    EXPECT_EQ(t.capture->CountContaining("retrying"), 2u);
    EXPECT_FALSE(notice->ActiveSelf());
}

TEST_F(CatalogueDownloadTest, StartsOfflineOnThePreviousCatalogueAndNeverHangs) {
    t.folders.WriteDataFile("QuillJsonFile", kEarlier);
    // The test counts on nothing listening on port 1, so that connections fail at once for both
    // addresses.
    PointAt("http://127.0.0.1:1", "http://127.0.0.1:1");
    StartDownload();
    ASSERT_TRUE(RunUntilShown());
    EXPECT_TRUE(notice->ActiveSelf());
    EXPECT_EQ(LocalCatalogue(), kEarlier);
}

// Any 401 renews the token once and the download goes on: expired, unknown to a restarted
// service, or with a body nobody can read.
TEST_F(CatalogueDownloadTest, AnyRefusedTokenIsRenewedOnceAndTheDownloadGoesOn) {
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"expired", R"({"error_summary": "expired_access_token/..", "error": {".tag": "expired_access_token"}})"},
        {"invalid", R"({"error_summary": "invalid_access_token/..", "error": {".tag": "invalid_access_token"}})"},
        {"unreadable", "<html>401</html>"},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        // Without a local file the UI can only appear because the download itself succeeded after
        // the renewal.
        fs::remove(t.folders.data / "QuillJsonFile");
        t.capture->Clear();
        AddFault({{"match", "/catalogue/*"}, {"status", 401}, {"count", 1}, {"body", body}});
        StartDownload();
        ASSERT_TRUE(RunUntilShown());
        EXPECT_TRUE(t.capture->Contains("The storage token expired"));
        EXPECT_EQ(LocalCatalogue(), kCatalogue);
        // A renewal is not a failure: the request is repeated without a retry line or its delay.
        EXPECT_EQ(t.capture->CountContaining("retrying"), 0u);
        engine.Destroy(download->GetObject());
        engine.StepFrames(1);
    }
    // A second refusal right after the renewal is a failure with its reason.
    AddFault({{"match", "/catalogue/*"}, {"status", 401}, {"count", 2}});
    // The count of 2 refuses the request and also its repeat with the new token. With no local
    // catalogue to fall back on, the download keeps its reason.
    fs::remove(t.folders.data / "QuillJsonFile");
    StartDownload();
    ASSERT_TRUE(t.RunUntil([&] { return !download->FailureReason().empty(); }));
    EXPECT_EQ(download->FailureReason(), "The mod library refused this app's credentials");
}

// Callers refused together renew the token with one request between them.
TEST_F(CatalogueDownloadTest, CallersRefusedTogetherShareOneRenewal) {
    bool ready = false;
    engine.StartTask([](engine::Engine& e, bool& r) -> engine::Task<> {
        co_await DropboxHelper::Initialize(e);
        r = true;
    }(engine, ready));
    ASSERT_TRUE(t.RunUntil([&] { return ready; }));
    // The generation names the token the callers used. It is read once, before any renewal, so
    // that all five renewals below speak of the same refused token.
    const std::uint64_t used = DropboxHelper::TokenGeneration();
    int finished = 0;
    auto renew = [](engine::Engine& e, std::uint64_t g, int& f) -> engine::Task<> {
        co_await DropboxHelper::RenewToken(e, g);
        ++f;
    };
    // The four tasks are started before the engine runs on, so they ask while the first renewal is
    // still under way.
    for (int i = 0; i < 4; ++i) engine.StartTask(renew(engine, used, finished));
    ASSERT_TRUE(t.RunUntil([&] { return finished == 4; }));
    // One refused late, after the new token came: it needs none.
    engine.StartTask(renew(engine, used, finished));
    ASSERT_TRUE(t.RunUntil([&] { return finished == 5; }));
    // One line comes from Initialize and one from the shared renewal. Five callers add a single
    // request, and the generation rises by one.
    EXPECT_EQ(t.capture->CountContaining("Storage access token obtained"), 2u);
    EXPECT_EQ(DropboxHelper::TokenGeneration(), used + 1);
}

// A first start that cannot have the catalogue says why in words and offers Retry, while the
// retries go on; Retry asks again at once.
TEST_F(CatalogueDownloadTest, AFailedFirstStartShowsItsReasonAndRetry) {
    struct Case {
        const char* name;
        // Runs after the settings are restored and before the download starts. The functions
        // capture by reference, and "root" in them is the fixture's storage path, not the object
        // of that name in the loop.
        std::function<void()> breakIt;
        const char* reason;
    };
    auto& settings = t.runtime->GetSettings();
    const std::vector<Case> cases = {
        {"wrong refresh token", [&] { settings.Set("RefreshToken", "wrong"); },
         "The mod library refused this app's credentials"},
        {"no credentials",
         [&] {
             settings.Set("RefreshToken", "");
             settings.Set("AppKey", "");
         },
         "The mod library refused this app's credentials"},
        {"no service", [&] { PointAt("http://127.0.0.1:1", "http://127.0.0.1:1"); },
         "No connection to the mod library"},
        {"no such catalogue", [&] { fs::remove(root / "catalogue/mods.json"); },
         "The catalogue is missing from the mod library"},
        // A folder where the file goes: no write succeeds there, not even as root.
        {"unwritable catalogue file", [&] { fs::create_directories(t.folders.data / "QuillJsonFile" / "in the way"); },
         "The app cannot write to its data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A token left from the last case would let the cases with wrong or empty credentials
        // through without asking for a new one.
        DropboxHelper::ResetForTests();
        PointAt(emulator->Url(), emulator->Url());
        c.breakIt();
        StartDownload();
        auto& root = download->GetObject();
        auto& reason = root.CreateChild("Reason").AddComponent<engine::ui::Text>();
        auto& retry = root.CreateChild("Retry").AddComponent<engine::ui::Button>();
        download->failureText = &reason;
        download->retryButton = &retry;
        // The click must succeed within 20 s and the whole case within 30 s, so a retry after 60 s
        // cannot be what brings the catalogue.
        download->firstRetryDelay = 60;  // only Retry asks again within the test
        const double start = engine.Time();
        ASSERT_TRUE(t.RunUntil([&] { return !reason.GetText().empty(); }));
        EXPECT_LE(engine.Time() - start, 10.0);
        EXPECT_TRUE(reason.GetObject().ActiveSelf());
        EXPECT_TRUE(retry.GetObject().ActiveSelf());
        EXPECT_EQ(reason.GetText(), c.reason);
        // On a first start there is nothing to show, so the loading icon stays on and the main UI
        // off beside the reason and the button.
        EXPECT_TRUE(loadIcon->ActiveSelf());
        EXPECT_FALSE(allUi->ActiveSelf());

        // Mended, Retry brings the catalogue at once, long before the backoff would.
        fs::remove_all(t.folders.data / "QuillJsonFile");
        WriteStorageFile("catalogue/mods.json", kCatalogue);
        // Puts back the addresses and the credentials, whichever of them the case had changed.
        PointAt(emulator->Url(), emulator->Url());
        retry.Click();
        ASSERT_TRUE(RunUntilShown(20));
        EXPECT_LE(engine.Time() - start, 30.0);
        EXPECT_EQ(LocalCatalogue(), kCatalogue);
        engine.Destroy(root);
        engine.StepFrames(1);
        // Removes what this case downloaded, so that the next case is again a start without a
        // catalogue.
        fs::remove(t.folders.data / "QuillJsonFile");
    }
}

// With a catalogue from an earlier run, a stalled download holds the loading screen for at
// most three seconds.
TEST_F(CatalogueDownloadTest, AStallShowsTheEarlierCatalogueAfterThreeSeconds) {
    // The stall of 60 s is far longer than the three seconds allowed, so the answer cannot be what
    // ends the wait.
    AddFault({{"match", "/catalogue/*"}, {"stall_ms", 60000}});
    t.folders.WriteDataFile("QuillJsonFile", kEarlier);
    StartDownload();
    const double start = engine.Time();
    ASSERT_TRUE(RunUntilShown());
    // The tenth of a second above the limit leaves room for the frames in which the time runs out.
    EXPECT_LE(engine.Time() - start, 3.1);
    EXPECT_TRUE(notice->ActiveSelf());
}

// A 429 with Retry-After: 5 holds the next request back five seconds, whatever the backoff.
TEST_F(CatalogueDownloadTest, RetryAfterHoldsTheNextRequestBack) {
    AddFault({{"match", "/catalogue/*"}, {"retry_after", 5}, {"count", 1}});
    StartDownload();
    // The backoff alone would ask again after 0.1 s, so a gap of 5 s or more can only come from
    // the header.
    download->firstRetryDelay = 0.1;
    ASSERT_TRUE(t.RunUntil([&] { return t.capture->Contains("retrying"); }));
    const double failedAt = engine.Time();
    ASSERT_TRUE(RunUntilShown(30));
    EXPECT_GE(engine.Time() - failedAt, 5.0);
    EXPECT_TRUE(t.capture->Contains("retrying in 5 s"));
}

TEST_F(CatalogueDownloadTest, PathWithQuotesBackslashAndNonAsciiLettersDownloadsTheRightFile) {
    // The path holds characters that must be escaped in the JSON header: quotes, a backslash, and
    // Latin and Hebrew letters in UTF-8. The usual catalogue is still served beside it, so the
    // different content proves that the right file came.
    const std::string path = "odd/say \"hi\" back\\slash caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.json";
    WriteStorageFile(path, R"({"elkoh6f": {"Odd": []}})");
    t.runtime->GetSettings().Set("CataloguePath", path);
    StartDownload();
    ASSERT_TRUE(RunUntilShown()) << ::testing::PrintToString(t.capture->Texts(engine::LogLevel::Error));
    EXPECT_EQ(LocalCatalogue(), R"({"elkoh6f": {"Odd": []}})");
}

TEST_F(CatalogueDownloadTest, ASecondStartAgainstAnUnchangedCatalogueIsAnswered304AndRewritesNothing) {
    StartDownload();
    ASSERT_TRUE(RunUntilShown());
    EXPECT_FALSE(download->Unchanged());
    const fs::path local = t.folders.data / "QuillJsonFile";
    // Without a stored ETag the second start could not ask conditionally, and the 304 below would
    // not be tested.
    ASSERT_FALSE(RunCatalogue::ReadETag(local.string()).empty());
    const auto written = fs::last_write_time(local);
    engine.Destroy(download->GetObject());
    engine.StepFrames(1);

    int events = 0;
    // Added after the first download has finished, so it counts the second start alone.
    JsonDropBoxDownload::gotJsonEvent().AddListener([&] { ++events; });
    StartDownload();
    // The local file shows for the 304, not after seconds of waiting on a busy machine.
    download->earlierCatalogueAfter = 3600;
    ASSERT_TRUE(RunUntilShown());
    EXPECT_TRUE(download->Unchanged());
    EXPECT_EQ(events, 1);  // the start goes on as after a write
    // The time of last writing shows a rewrite even when the bytes would be the same.
    EXPECT_EQ(fs::last_write_time(local), written);
    EXPECT_EQ(LocalCatalogue(), kCatalogue);
    EXPECT_TRUE(t.capture->Contains("(304)"));
}

TEST_F(CatalogueDownloadTest, AMissingEmptyOrGarbledETagMeansAnUnconditionalRequest) {
    const fs::path etag = t.folders.data / "QuillJsonFile.etag";
    // None of these is one complete quoted tag: nothing at all, no quotes, no closing quote, and
    // two tags in a row.
    for (const char* stored : {"", "garbled", "\"unclosed", "\"two\" \"tags\""}) {
        SCOPED_TRACE(stored);
        // A local file that differs from the served one shows whether the answer was a 200.
        t.folders.WriteDataFile("QuillJsonFile", kEarlier);
        // Overwrites the valid ETag that the round before stored with its download.
        std::ofstream(etag, std::ios::binary) << stored;
        StartDownload();
        // The local file shows only after a failure here, not after seconds of waiting: a slow
        // answer on a busy machine would show it and keep the served catalogue aside.
        download->earlierCatalogueAfter = 3600;
        ASSERT_TRUE(RunUntilShown());
        EXPECT_FALSE(download->Unchanged());
        EXPECT_EQ(LocalCatalogue(), kCatalogue);
        engine.Destroy(download->GetObject());
        engine.StepFrames(1);
    }
}

// The ETag goes out before the stored catalogue is read; when that file then does not read,
// the service's "unchanged" is no catalogue to show, and it is asked again without the ETag.
TEST_F(CatalogueDownloadTest, AStoredCatalogueThatDoesNotReadIsAskedForAgainWithoutItsETag) {
    // The test asks the service for a token and the file by itself, to get the ETag that the
    // emulator gives the current catalogue.
    httplib::Client service("127.0.0.1", emulator->Port());
    auto token = service.Post("/oauth2/token",
                              {{"Authorization", "Basic " + DropboxHelper::BasicCredentials(
                                                                tools::testing::AppKey, tools::testing::AppSecret)}},
                              std::string("grant_type=refresh_token&refresh_token=") + tools::testing::RefreshToken,
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(token && token->status == 200);
    const std::string accessToken = nlohmann::json::parse(token->body).at("access_token");
    auto served = service.Post(
        "/2/files/download",
        {{"Authorization", "Bearer " + accessToken}, {"Dropbox-API-Arg", R"({"path": "/catalogue/mods.json"})"}}, "",
        "application/octet-stream");
    ASSERT_TRUE(served && served->has_header("ETag"));
    // The stored text breaks off in the middle of an array, but the ETag beside it matches the
    // served file. The first answer is therefore a 304 for a catalogue that cannot be parsed.
    t.folders.WriteDataFile("QuillJsonFile", R"({"elkoh6f": {"Cut off": [)");
    t.folders.WriteDataFile("QuillJsonFile.etag", served->get_header_value("ETag"));

    StartDownload();
    // With the wait for the earlier catalogue out of reach, only the second, unconditional answer
    // can bring up the UI.
    download->earlierCatalogueAfter = 3600;
    ASSERT_TRUE(RunUntilShown());
    EXPECT_FALSE(download->Unchanged());
    EXPECT_EQ(LocalCatalogue(), kCatalogue);
    EXPECT_TRUE(RunCatalogue::Of(engine).Current()->AllData->Contains("Cars"));
}

TEST_F(CatalogueDownloadTest, ANewerCatalogueAfterAnOfflineStartIsKeptAsideUntilTheUserSwitches) {
    t.folders.WriteDataFile("QuillJsonFile", kEarlier);
    // One failure is enough to show the earlier catalogue; the retry then succeeds while the UI is
    // already up.
    AddFault({{"match", "/catalogue/*"}, {"status", 503}, {"count", 1}});
    StartDownload();
    auto& text = notice->CreateChild("Text").AddComponent<engine::ui::Text>();
    text.SetText("Catalogue could not be updated");
    auto& button = notice->CreateChild("Show").AddComponent<engine::ui::Button>();
    // The button starts hidden, so finding it active later shows that the download turned it on.
    button.GetObject().SetActive(false);
    download->offlineNoticeText = &text;
    download->newerCatalogueButton = &button;
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    int switches = 0;
    catalogue.changed.AddListener([&] { ++switches; });

    ASSERT_TRUE(RunUntilShown());
    ASSERT_TRUE(catalogue.Current()->AllData->Contains("Old"));
    // The UI shows before the retry has its answer, so the newer catalogue needs a wait of its
    // own.
    ASSERT_TRUE(t.RunUntil([&] { return catalogue.HasNewer(); }));
    // The run goes on with the catalogue it showed; the new one waits beside it.
    EXPECT_EQ(LocalCatalogue(), kEarlier);
    EXPECT_TRUE(catalogue.Current()->AllData->Contains("Old"));
    EXPECT_TRUE(notice->ActiveSelf());
    EXPECT_EQ(text.GetText(), "New mods are available");
    EXPECT_TRUE(button.GetObject().ActiveSelf());

    button.onClick.Invoke();
    // The switch is announced once, and only now do the parsed data and the local file change
    // together.
    EXPECT_EQ(switches, 1);
    EXPECT_TRUE(catalogue.Current()->AllData->Contains("Cars"));
    EXPECT_FALSE(catalogue.Current()->AllData->Contains("Old"));
    EXPECT_EQ(LocalCatalogue(), kCatalogue);
    // The file kept aside has become the local file. Its ETag came along, so the next start can
    // again ask whether anything changed.
    EXPECT_FALSE(fs::exists(catalogue.AsidePath()));
    EXPECT_FALSE(RunCatalogue::ReadETag(catalogue.LocalPath()).empty());
    EXPECT_FALSE(notice->ActiveSelf());
}

TEST_F(CatalogueDownloadTest, ACatalogueKeptAsideByAnEarlierRunIsTheLocalFileAtTheNextStart) {
    t.folders.WriteDataFile("QuillJsonFile", kEarlier);
    t.folders.WriteDataFile("QuillJsonFile.next", kCatalogue);
    // With the service out of reach, the catalogue kept aside is the only place the newer content
    // can come from.
    PointAt("http://127.0.0.1:1", "http://127.0.0.1:1");
    StartDownload();
    ASSERT_TRUE(RunUntilShown());
    EXPECT_EQ(LocalCatalogue(), kCatalogue);
    EXPECT_FALSE(fs::exists(t.folders.data / "QuillJsonFile.next"));
    EXPECT_TRUE(RunCatalogue::Of(engine).Current()->AllData->Contains("Cars"));
}
