/*
 * Runs the app's catalogue download against a real nginx that serves a published tree. A test
 * publishes into the tree, starts an app over the shared data folder, runs it until a state or log
 * line appears, and lets the runtime go before the next start. What one start commits is therefore
 * what the next one finds on the device, and the order of the blocks within a test matters.
 * Requests are counted, and found by path, in nginx's own records, which shows what was fetched
 * and not just what was displayed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue/StorageFetch.h"
#include "app/catalogue_format/Shard.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tests/tools/static_host/NginxProcess.h"
#include "tools/publish/Publisher.h"

namespace fs = std::filesystem;
namespace cf = catalogue_format;
namespace pub = tools::publish;
using modshelf::test::TestRuntime;
using pub::testing::Entry;

namespace {

const std::string Version1 = "{\"elkoh6f\":{\"A\":[" + Entry("a") + "],\"B\":[" + Entry("b", "p/b.jpg", "m/b.zip") + "]}}";
const std::string Version2 = "{\"elkoh6f\":{\"A\":[" + Entry("new") + "," + Entry("a") + "],\"B\":[" +
                             Entry("b", "p/b.jpg", "m/b.zip") + "]}}";

// A publisher's tree served by nginx, and app starts against it over one data folder.
class StaticHostDownloadTest : public ::testing::Test {
protected:
    // Declared first because data is built from its path, and so destroyed last, after the nginx
    // that works inside it.
    tools::testing::TempFolder folder;
    cf::SecretKey key = cf::SecretKey::Generate();
    std::unique_ptr<tools::testing::NginxProcess> origin;
    fs::path data = folder.Path() / "data";

    // The raw pointers lead to objects of the engine inside t, so they hold only as long as t
    // does.
    struct Start {
        std::unique_ptr<TestRuntime> t;
        engine::Object* allUi = nullptr;
        engine::Object* notice = nullptr;
        engine::ui::Text* noticeText = nullptr;
        JsonDropBoxDownload* download = nullptr;
    };

    void SetUp() override {
        // The event is static and outlives a runtime, so listeners are cleared before and after
        // each test; one left behind could be called with its app gone.
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        fs::create_directories(data);
        origin = tools::testing::NginxProcess::Origin(folder.Path() / "tree", folder.Path() / "nginx");
    }
    void TearDown() override { JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners(); }

    // A tree that already has a head gets the next version, an empty one starts at version 1. A
    // `now` of 0 stands for the current time; another value is kept, which lets a test publish a
    // head that has already expired.
    cf::Head Publish(const std::string& catalogue, pub::PublishOptions options = {}, const std::string& tree = "tree") {
        pub::testing::MemoryTree source = pub::testing::SourceWith(catalogue);
        pub::FolderTree out(folder.Path() / tree);
        options.level = 3;
        if (options.now == 0) options.now = std::time(nullptr);
        return pub::Publish(pub::SourceCatalogue::Read(source, "catalogue/mods.json"), source, out, key, options).head;
    }

    // The main scene's start, reduced to what the download touches; no storage credentials.
    Start StartApp(const std::string& publicKey = "") {
        // Each call makes a new runtime over the same data folder, which is what makes it a
        // restart and not a first run. An empty publicKey means the fixture's own key.
        Start s;
        engine::RuntimeOptions options;
        options.dataDir = data.string();
        s.t = std::make_unique<TestRuntime>(options);
        auto& settings = s.t->runtime->GetSettings();
        // Host and key are in the settings before the download component is added, so it does not
        // start without them.
        settings.Set("StaticHost", origin->Url());
        settings.Set("StaticHostKey", publicKey.empty() ? key.Public().Line() : publicKey);
        engine::Engine& engine = s.t->Engine();
        engine::Object& root = engine.CreateObject("Main");
        s.allUi = &root.CreateChild("AllUI");
        // Starts hidden, so that its turning active can be waited for as the sign that the
        // download let the user in.
        s.allUi->SetActive(false);
        s.notice = &root.CreateChild("Notice");
        s.notice->SetActive(false);
        s.noticeText = &s.notice->AddComponent<engine::ui::Text>();
        s.download = &root.AddComponent<JsonDropBoxDownload>();
        s.download->allUIObj = s.allUi;
        s.download->loadIcon = &root.CreateChild("LoadIcon");
        s.download->offlineNotice = s.notice;
        s.download->offlineNoticeText = s.noticeText;
        return s;
    }
    // Every entry of the run's catalogue, its categories read as a search would read them.
    std::vector<std::string> Names(Start& s) {
        RunCatalogue& catalogue = RunCatalogue::Of(s.t->Engine());
        // Categories may still be unread when the first screen shows. Without asking for all and
        // waiting, the loop below could run over a catalogue that is not complete.
        catalogue.NeedAll();
        EXPECT_TRUE(s.t->RunUntil([&] { return catalogue.Complete(); }));
        std::vector<std::string> names;
        for (const auto& category : *RunCatalogue::Of(s.t->Engine()).Current()->AllData)
            for (const auto& entry : category.Entries) names.push_back(category.Name + "/" + std::string(*entry.Name));
        return names;
    }
    std::string AccessLog() {
        std::ifstream in(folder.Path() / "nginx/access.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string LogText(Start& s) {
        std::string text;
        // Long entries are cut to 300 characters to keep a failure message readable.
        for (const auto& entry : s.t->capture->Entries()) text += entry.text.substr(0, 300) + "\n";
        return text;
    }
    // A cold start shows its first screen before the rest of the catalogue is in; the head is
    // committed once it is.
    bool Committed(Start& s) { return Logged(s, "and committed"); }
    bool Logged(Start& s, const std::string& text) {
        for (const auto& entry : s.t->capture->Entries())
            if (entry.text.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(StaticHostDownloadTest, ReadsTheSignedCatalogueWithoutCredentialsAndTakesUpdatesByDelta) {
    Publish(Version1);
    {
        Start first = StartApp();
        // The commit is waited for as well as the screen: the second start needs version 1 on the
        // device, both to show it and as the base of the delta.
        ASSERT_TRUE(first.t->RunUntil([&] { return first.allUi->ActiveSelf() && Committed(first); }))
            << origin->ErrorLog();
        EXPECT_EQ(Names(first), (std::vector<std::string>{"A/a", "B/b"}));
        EXPECT_FALSE(DropboxHelper::HasToken());
        // Its pictures come from the host too, and must be what their paths name.
        const std::string picture(*RunCatalogue::Of(first.t->Engine()).Current()->AllData->At("A")[0].ImgPath);
        EXPECT_EQ(DropboxHelper::GetRequestForFileDownload(first.t->Engine(), picture).Url(), origin->Url() + "/" + picture);
        EXPECT_EQ(DropboxHelper::ObjectMismatch(picture, cf::AsBytes(pub::testing::PngBytes)), "");
        // One added byte gives another digest than the path names, so the answer is a reason and
        // not an empty text.
        EXPECT_NE(DropboxHelper::ObjectMismatch(picture, cf::AsBytes(pub::testing::PngBytes + " ")), "");
    }

    const cf::Head v2 = Publish(Version2);
    // Read before the start, so the difference counts the requests of that start alone.
    const std::size_t requestsBefore = origin->RequestCount();
    {
        // The catalogue on the device shows at once; the newer one is staged and offered.
        Start second = StartApp();
        ASSERT_TRUE(second.t->RunUntil([&] { return second.allUi->ActiveSelf(); }));
        // The host already has version 2, yet this run stays on the catalogue it opened with.
        EXPECT_EQ(Names(second), (std::vector<std::string>{"A/a", "B/b"}));
        ASSERT_TRUE(second.t->RunUntil([&] { return RunCatalogue::Of(second.t->Engine()).HasNewer(); }))
            << LogText(second);
        EXPECT_EQ(second.noticeText->GetText(), JsonDropBoxDownload::NewerCatalogueText);
        // Head, head body and one delta: B's shard did not change.
        EXPECT_EQ(origin->RequestCount() - requestsBefore, 3u);
        EXPECT_NE(AccessLog().find(cf::ObjectPath(v2.shards[0].deltas.at(0).object.sha256)), std::string::npos);
    }
    {
        // The next start takes it; an unchanged head then costs one request and no body.
        Start third = StartApp();
        ASSERT_TRUE(third.t->RunUntil([&] { return third.allUi->ActiveSelf(); }));
        EXPECT_EQ(Names(third), (std::vector<std::string>{"A/new", "A/a", "B/b"}));
        const std::size_t before = origin->RequestCount();
        // The screen shows from the device, before the host has answered. The count is right only
        // once this line is logged.
        ASSERT_TRUE(third.t->RunUntil([&] { return Logged(third, "The static host has no newer catalogue"); }));
        EXPECT_EQ(origin->RequestCount() - before, 1u);
        // A 304 answers a conditional request and by HTTP carries no body. It fits the single
        // request counted above: the signature file is asked about and nothing after it.
        EXPECT_NE(AccessLog().rfind("\" 304 "), std::string::npos);
    }
}

TEST_F(StaticHostDownloadTest, ForeignKeysOlderHeadsAndDamageAreRefusedAndExpiryIsShown) {
    Publish(Version1, {.now = 1000, .validFor = 10});  // long expired
    {
        // Another publisher's key: nothing is taken, and the loading screen says why.
        Start foreign = StartApp(cf::SecretKey::Generate().Public().Line());
        // The wait is on the failure reason, since the screen never turns active here and waiting
        // for it would just time out.
        ASSERT_TRUE(foreign.t->RunUntil([&] { return !foreign.download->FailureReason().empty(); }));
        EXPECT_TRUE(Logged(foreign, "not a key this app trusts"));
        EXPECT_EQ(foreign.download->FailureReason(), StorageFailureText(StorageFailure::Damaged));
        EXPECT_FALSE(foreign.allUi->ActiveSelf());
        EXPECT_FALSE(fs::exists(data / "QuillJsonFile"));
    }
    {
        // An expired head signed by the right key is still taken: the catalogue shows and the
        // notice comes on top of it. This start also leaves version 1 on the device for the next
        // one.
        Start expired = StartApp();
        ASSERT_TRUE(expired.t->RunUntil([&] { return expired.allUi->ActiveSelf() && Committed(expired); }));
        EXPECT_TRUE(expired.notice->ActiveSelf());
        EXPECT_EQ(expired.noticeText->GetText(), JsonDropBoxDownload::OutOfDateText);
    }
    // A lagging mirror serves an older version: no news, the device keeps what it has.
    Publish(Version2);  // version 2 on the host
    {
        // Run just until version 2 is held as newer, so that the lagging start below opens with
        // it.
        Start updated = StartApp();
        ASSERT_TRUE(updated.t->RunUntil([&] { return RunCatalogue::Of(updated.t->Engine()).HasNewer(); }));
    }
    // With the old tree moved away, publishing finds no head to count on from and starts again at
    // version 1. The same nginx serves the new folder, as it stands under the same name.
    fs::rename(folder.Path() / "tree", folder.Path() / "tree-v2");
    Publish(Version1, {}, "tree");  // a fresh tree: version 1
    {
        Start lagging = StartApp();
        ASSERT_TRUE(lagging.t->RunUntil([&] { return lagging.allUi->ActiveSelf(); }));
        // The names are those of version 2 although the host now offers version 1: an older head,
        // even one correctly signed, does not replace a newer one.
        EXPECT_EQ(Names(lagging), (std::vector<std::string>{"A/new", "A/a", "B/b"}));
        ASSERT_TRUE(lagging.t->RunUntil([&] { return Logged(lagging, "The static host has no newer catalogue"); }));
        EXPECT_FALSE(RunCatalogue::Of(lagging.t->Engine()).HasNewer());
    }
    // An altered shard on a host, with nothing on the device: refused and reported.
    fs::remove_all(data);
    // With the data folder emptied there is no base for a delta and no shard to keep, so the whole
    // object altered below is sure to be asked for.
    fs::create_directories(data);
    const cf::Head head = Publish(Version2, {}, "tree");
    const fs::path shard = folder.Path() / "tree" / cf::ObjectPath(head.shards[0].object.sha256);
    std::string bytes = engine::ReadWholeFile(shard.string());
    // Flips the lowest bit of the last byte. The length stays as published, so the digest has to
    // catch it.
    bytes.back() ^= 1;
    std::ofstream(shard, std::ios::binary | std::ios::trunc) << bytes;
    {
        Start damaged = StartApp();
        ASSERT_TRUE(damaged.t->RunUntil([&] { return !damaged.download->FailureReason().empty(); }));
        EXPECT_EQ(damaged.download->FailureReason(), StorageFailureText(StorageFailure::Damaged));
        EXPECT_TRUE(Logged(damaged, "was refused: SHA-256"));
        // Neither the screen nor a catalogue file may come out of a refused shard; a file left
        // here would be shown at the next start.
        EXPECT_FALSE(damaged.allUi->ActiveSelf());
        EXPECT_FALSE(fs::exists(data / "QuillJsonFile"));
    }
}

// A picture that does not match its path on the host is refused and taken from the mirror;
// refused on both, the download fails as damaged.
TEST_F(StaticHostDownloadTest, AnAlteredPictureIsRefusedAndTriedOnTheMirror) {
    const cf::Head head = Publish(Version1);
    // Copied before the picture is altered, so the mirror keeps the intact one.
    fs::copy(folder.Path() / "tree", folder.Path() / "mirror", fs::copy_options::recursive);
    auto mirror = tools::testing::NginxProcess::Origin(folder.Path() / "mirror", folder.Path() / "mirror-nginx");
    // An object's path follows from the digest of its bytes, so it can be worked out here without
    // reading the catalogue.
    const std::string picture = cf::ObjectPath(cf::Digest::Of(pub::testing::PngBytes));
    std::ofstream(folder.Path() / "tree" / picture, std::ios::binary | std::ios::trunc) << pub::testing::PngBytes << "!";

    Start app = StartApp();
    // Set before the first fetchPicture call, where the request for the picture is made.
    app.t->runtime->GetSettings().Set("StaticHostMirrors", mirror->Url());
    // Makes one complete fetch and returns either its result or its failure, so that both rounds
    // below go through the same steps.
    auto fetchPicture = [&]() -> std::pair<std::optional<FetchResult>, std::optional<StorageFailure>> {
        std::optional<FetchResult> result;
        std::optional<StorageFailure> failure;
        bool done = false;
        engine::Engine& engine = app.t->Engine();
        FetchRequest request = *StaticHostFile(engine, picture);
        // Fetch puts an answer to this check before it counts as good; a refused one sends it on
        // to the next address. The check holds picture by reference, which works because the
        // lambda waits for the end of the task.
        request.accept = [&](const FetchResult& answer) { return DropboxHelper::ObjectMismatch(picture, answer.body).empty(); };
        FetchPolicy policy = FetchPolicy::Picture();
        // There are no storage credentials here, so the fetch must not ask for a token. The short
        // first delay keeps retries from slowing the test.
        policy.storageToken = false;
        policy.firstRetryDelay = 0.01;
        // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in
        // the coroutine's frame, while captures would live in the lambda object, a temporary that
        // is gone once this statement ends and the task is still waiting.
        engine.StartTask([](engine::Engine& engine, FetchPolicy policy, FetchRequest request, std::optional<FetchResult>* out,
                            std::optional<StorageFailure>* failed, bool* done) -> engine::Task<> {
            // The failure is turned into a value here and done is set on both ways out, so a
            // refused picture ends the wait below just as a good one does.
            try {
                auto fetch = Fetch(engine, policy, std::move(request));
                *out = co_await fetch;
            } catch (const StorageError& e) {
                *failed = e.failure;
            }
            *done = true;
        }(engine, policy, std::move(request), &result, &failure, &done));
        EXPECT_TRUE(app.t->RunUntil([&] { return done; }));
        return {std::move(result), failure};
    };
    // The host's copy has an extra "!", so a body equal to the published bytes can have come only
    // from the mirror.
    auto [good, noFailure] = fetchPicture();
    ASSERT_TRUE(good) << LogText(app);
    EXPECT_EQ(std::string(good->body.begin(), good->body.end()), pub::testing::PngBytes);
    EXPECT_NE(AccessLog().find(picture), std::string::npos) << "the host was asked first";

    // Now both copies are wrong. No result may come back, and the failure has to say damaged, not
    // unreachable.
    std::ofstream(folder.Path() / "mirror" / picture, std::ios::binary | std::ios::trunc) << "altered";
    auto [none, failure] = fetchPicture();
    EXPECT_FALSE(none);
    EXPECT_EQ(failure, StorageFailure::Damaged);
}

}  // namespace
