#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureJobs.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/Card.h"
#include "engine/core/Awaitables.h"
#include "engine/core/Object.h"
#include "engine/gfx/Texture.h"
#include "engine/net/HttpClient.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "tests/app/home/HomeTestKit.h"

namespace fs = std::filesystem;
using namespace modshelf::test;

TEST(PictureCacheNameTest, APictureIsNamedByItsPathAloneAsOneSafeComponent) {
    const std::string red = PictureKey::CacheFileName("pictures/red.png");
    EXPECT_THAT(red, ::testing::MatchesRegex("picture-[0-9a-f]{32}\\.png"));
    EXPECT_EQ(red, PictureKey::CacheFileName("pictures/red.png"));
    std::set<std::string> all;
    for (const char* path : {"pictures/red.png", "pictures/blue.png", "../../etc/passwd", "a\\b", "", "Caf\xc3\xa9"}) {
        const std::string name = PictureKey::CacheFileName(path);
        EXPECT_EQ(fs::path(name).filename().string(), name) << name;
        EXPECT_TRUE(PictureKey::IsCacheFileName(name)) << name;
        all.insert(name);
    }
    EXPECT_EQ(all.size(), 6u);
    // Earlier versions named pictures by category and position: the clean-up knows them too.
    for (const char* earlier : {"Cars#0.png", "Cars#10-0a1b2c3d.png", "%2E%2E#1.png"})
        EXPECT_TRUE(PictureKey::IsCacheFileName(earlier)) << earlier;
    for (const char* other : {"QuillJsonFile", "picture-abc.png", "Cars#x.png", "mod.zip"})
        EXPECT_FALSE(PictureKey::IsCacheFileName(other)) << other;
}

namespace {

// The order matters: WriteCatalogue gives pictures of the first category a width of 20 and of the
// second 21, with a height of 10 plus the position. "Cars 2" is therefore 20 by 12.
const std::vector<TestCategory> kCatalogue = {{"Cars", Entries("Cars", 4)}, {"Maps", Entries("Maps", 2)}};

// Turns the end of a task into two plain variables that a test can poll. The coroutine keeps
// references to both, so they have to outlive it. An exception is stored as text and still sets
// `done`, so a failed load ends the wait at once instead of running into the time limit.
engine::Task<> Await(engine::Task<> task, bool& done, std::string& error) {
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        error = e.what();
    }
    done = true;
}

}  // namespace

// The picture loader over a local catalogue, with the storage emulator serving the pictures.
class PictureLoaderTest : public ::testing::Test {
protected:
    // Has to stay the first member: members are initialised in declaration order, and both
    // `engine` and `storage` are built from it.
    TestRuntime t{[] {
        engine::RuntimeOptions options;
        options.noGraphics = true;
        return options;
    }()};
    engine::Engine& engine = t.Engine();
    Storage storage{t.folders.root};
    LoadsCardManager* loader = nullptr;
    engine::Object* holder = nullptr;

    void SetUp() override {
        ResetDownloadStatics();
        storage.WriteCatalogue(kCatalogue);
        storage.PointAt(t.runtime->GetSettings());
        t.folders.WriteDataFile("QuillJsonFile", CatalogueJson(kCatalogue));
        engine.StartTask(DropboxHelper::Initialize(engine));
        ASSERT_TRUE(t.RunUntil([] { return DropboxHelper::HasToken(); }, NetworkGameSeconds));
        holder = &engine.CreateObject("Scripts");
        loader = &holder->AddComponent<LoadsCardManager>();
        engine.StepFrames(1);
        ASSERT_TRUE(loader->data);
    }
    void TearDown() override {
        ResetDownloadStatics();
        t.runtime.reset();
    }

    // A card record with its own picture element and, when asked, labels.
    Card MakeCard(const std::string& category, int index, bool withLabels) {
        engine::Object& o = holder->CreateChild("Card");
        Card card(&o.AddComponent<engine::ui::RawImage>(), category, index, "");
        if (withLabels) {
            card.cardName = &o.CreateChild("Name").AddComponent<engine::ui::Text>();
            card.descriptionStr = &o.CreateChild("Description").AddComponent<engine::ui::Text>();
        }
        return card;
    }
    // Runs LoadPicture to its end (and the download it starts, when `untilPicture`).
    std::string Load(Card& card) {
        bool done = false;
        std::string error;
        engine.StartTask(Await(loader->LoadPicture(card), done, error));
        EXPECT_TRUE(t.RunUntil([&] { return done; }, NetworkGameSeconds));
        return error;
    }
    bool RunUntilPicture(const Card& card) {
        return t.RunUntil([&] { return card.HasPicture(); }, NetworkGameSeconds);
    }
    // A picture of the entry, not the placeholder.
    bool ShowsPicture(const Card& card) { return card.HasPicture() && !loader->ShowsPlaceholder(*card.cardImg); }
    fs::path CacheFile(const std::string& category, int index) {
        return t.folders.data /
               PictureKey::CacheFileName("pictures/" + category + "/" + std::to_string(index) + ".png");
    }
    std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PictureLoaderTest, DownloadsOnceThenLoadsFromTheCacheWithTheEntrysOwnTexts) {
    Card card = MakeCard("Cars", 2, true);
    EXPECT_EQ(Load(card), "");
    // The download has begun; its texts so far are the name only.
    EXPECT_EQ(card.nameString, "Cars 2");
    ASSERT_TRUE(RunUntilPicture(card));
    EXPECT_EQ(storage.Requests("/pictures/Cars/2.png"), 1);
    auto served = storage.Read("pictures/Cars/2.png");
    // The cache holds the served bytes unchanged, not a picture encoded anew.
    EXPECT_EQ(ReadFile(CacheFile("Cars", 2)), std::string(served.begin(), served.end()));
    // Width 20 + 0 for the first category and height 10 + 2 for the position prove that the
    // texture belongs to this very entry.
    EXPECT_EQ(card.cardImg->GetTexture()->Width(), 20);
    EXPECT_EQ(card.cardImg->GetTexture()->Height(), 12);
    EXPECT_EQ(card.cardName->GetText(), "Cars 2");
    EXPECT_EQ(card.descriptionStr->GetText(), "About Cars 2");
    // No temporary file is left beside it.
    for (const auto& file : fs::directory_iterator(t.folders.data))
        EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();

    // A second record of the same entry loads from the cache and gets a texture of its own.
    Card again = MakeCard("Cars", 2, false);
    EXPECT_EQ(Load(again), "");
    ASSERT_TRUE(again.HasPicture());
    EXPECT_NE(again.cardImg->GetTexture(), card.cardImg->GetTexture());
    EXPECT_EQ(again.nameString, "");  // no labels: no texts
    // The count is still one after two loads, so the second record was filled from disk.
    EXPECT_EQ(storage.RequestsUnder("/pictures/"), 1);
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 2u);
}

TEST_F(PictureLoaderTest, PicturesFollowTheirPathsAndAFileNoEntryNamesGoes) {
    Card card = MakeCard("Cars", 0, false);
    EXPECT_EQ(Load(card), "");
    ASSERT_TRUE(RunUntilPicture(card));
    ASSERT_TRUE(fs::exists(CacheFile("Cars", 0)));
    const fs::path old = t.folders.data / PictureKey::CacheFileName("pictures/gone.png");
    t.folders.WriteDataFile(old.filename().string(), "a picture no entry names");

    // One entry inserted at the top: every position now names another picture.
    auto cars = Entries("Cars", 4);
    cars.insert(cars.begin(), TestEntry{"New car", "About the new car", "pictures/Maps/1.png"});
    const std::string text = CatalogueJson({{"Cars", cars}, {"Maps", Entries("Maps", 2)}});
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    catalogue.KeepAside(text, "", JsonImgStruct::Content::Parse(text));
    catalogue.SwitchToNewer();

    Card first = MakeCard("Cars", 0, true), second = MakeCard("Cars", 1, true);
    EXPECT_EQ(Load(first), "");
    EXPECT_EQ(Load(second), "");
    ASSERT_TRUE(RunUntilPicture(first));
    ASSERT_TRUE(RunUntilPicture(second));
    EXPECT_EQ(first.cardName->GetText(), "New car");
    EXPECT_EQ(second.cardName->GetText(), "Cars 0");
    // The entry moved to another position keeps its cached picture; the new one fetches its own.
    EXPECT_EQ(storage.Requests("/pictures/Maps/1.png"), 1);
    EXPECT_EQ(storage.Requests("/pictures/Cars/0.png"), 1);
    // A cached picture no entry names any more is cleaned away.
    EXPECT_TRUE(t.RunUntil([&] { return !fs::exists(old); }, NetworkGameSeconds));
    EXPECT_TRUE(fs::exists(t.folders.data / PictureKey::CacheFileName("pictures/Cars/0.png")));
}

TEST_F(PictureLoaderTest, WithoutLocalCatalogueOrCachedPictureNothingHappens) {
    fs::remove(t.folders.data / "QuillJsonFile");
    // With the run's catalogue in hand the loader goes on (the data folder may be deleted
    // under the running app); with none at all there is nothing to go by.
    loader->data.reset();
    Card card = MakeCard("Cars", 0, true);
    bool done = false;
    std::string error;
    // StartTask runs the coroutine up to its first suspension, so a load that returns early is
    // finished when this call comes back.
    engine.StartTask(Await(loader->LoadPicture(card), done, error));
    EXPECT_TRUE(done);  // at once, with no frame in between
    // These frames give a download begun by mistake the time to show up in the checks below.
    engine.StepFrames(10);
    EXPECT_FALSE(card.HasPicture());
    EXPECT_EQ(storage.RequestsUnder("/pictures/"), 0);
}

TEST_F(PictureLoaderTest, TwoFailedRequestsThenASuccessGiveTwoWarningsOneFileAndOneLoad) {
    // The fault is used up after two requests, so the third gets the real file: 2 + 1 = 3
    // requests, with a warning for each failure.
    storage.AddFault({{"match", "/pictures/Cars/1.png"}, {"status", 500}, {"count", 2}});
    Card card = MakeCard("Cars", 1, false);
    EXPECT_EQ(Load(card), "");
    ASSERT_TRUE(RunUntilPicture(card));
    auto warnings = t.capture->Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind with start 0 tests for a prefix only; the rest of the message is left open.
    EXPECT_EQ(warnings[0].rfind("Quill741 Fail to load pictures/Cars/1.png\nQQuill741 error ", 0), 0u) << warnings[0];
    EXPECT_EQ(storage.Requests("/pictures/Cars/1.png"), 3);
    EXPECT_TRUE(fs::exists(CacheFile("Cars", 1)));
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 1u);
    EXPECT_EQ(loader->DownloadsInProgress(), 0u);
    // Without labels the download sets the name only.
    EXPECT_EQ(card.nameString, "Cars 1");
    EXPECT_EQ(card.descriptionString, "");
}

TEST_F(PictureLoaderTest, ThreeFailedRequestsEndTheDownloadWithNoFileAndTheNextLoadTriesAgain) {
    storage.AddFault({{"match", "/pictures/Cars/1.png"}, {"status", 503}, {"count", 3}});
    Card card = MakeCard("Cars", 1, false);
    Load(card);
    ASSERT_TRUE(t.RunUntil([&] { return loader->DownloadsInProgress() == 0; }, NetworkGameSeconds));
    EXPECT_EQ(t.capture->Count(engine::LogLevel::Warning), 3u);
    EXPECT_FALSE(fs::exists(CacheFile("Cars", 1)));
    EXPECT_TRUE(loader->ShowsPlaceholder(*card.cardImg));

    Load(card);
    EXPECT_TRUE(t.RunUntil([&] { return ShowsPicture(card); }, NetworkGameSeconds));
    EXPECT_EQ(storage.Requests("/pictures/Cars/1.png"), 4);
}

TEST_F(PictureLoaderTest, AnEmptyAnswerCountsAsARequestAndThreeEndTheDownloadWithNoFile) {
    storage.AddFault({{"match", "/pictures/Cars/2.png"}, {"status", 200}, {"body", ""}, {"count", 3}});
    Card card = MakeCard("Cars", 2, false);
    Load(card);
    ASSERT_TRUE(t.RunUntil([&] { return loader->DownloadsInProgress() == 0; }, NetworkGameSeconds));
    EXPECT_EQ(storage.Requests("/pictures/Cars/2.png"), 3);
    EXPECT_FALSE(fs::exists(CacheFile("Cars", 2)));
}

TEST_F(PictureLoaderTest, AnExpiredTokenCostsOneRequestAndTheNextOneCarriesANewToken) {
    const int tokens = storage.Requests("/oauth2/token");
    storage.ExpireTokens();
    Card card = MakeCard("Maps", 1, false);
    Load(card);
    ASSERT_TRUE(RunUntilPicture(card));
    // The refused request is no failure of the download: it renews the token and asks again.
    EXPECT_EQ(t.capture->Count(engine::LogLevel::Warning), 0u);
    EXPECT_TRUE(t.capture->Contains("The storage token expired; obtaining a new one"));
    EXPECT_EQ(storage.Requests("/pictures/Maps/1.png"), 2);
    EXPECT_EQ(storage.Requests("/oauth2/token"), tokens + 1);
}

TEST_F(PictureLoaderTest, AnAnswerThatIsNoPictureIsAFailedRequestAndNeverReachesTheCache) {
    // Only the first answer is replaced. The second request gets the real picture, and its bytes
    // are what the cache must hold.
    storage.AddFault(
        {{"match", "/pictures/Cars/3.png"}, {"status", 200}, {"body", "<html>sign in first</html>"}, {"count", 1}});
    Card card = MakeCard("Cars", 3, false);
    Load(card);
    ASSERT_TRUE(RunUntilPicture(card));
    auto warnings = t.capture->Texts(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not a picture"), std::string::npos) << warnings[0];
    EXPECT_EQ(storage.Requests("/pictures/Cars/3.png"), 2);
    auto served = storage.Read("pictures/Cars/3.png");
    EXPECT_EQ(ReadFile(CacheFile("Cars", 3)), std::string(served.begin(), served.end()));
}

TEST_F(PictureLoaderTest, RecordsAskingForOnePictureWhileItDownloadsShareOneRequest) {
    storage.AddFault({{"match", "/pictures/Maps/0.png"}, {"delay_ms", 300}, {"count", 1}});
    Card first = MakeCard("Maps", 0, true), second = MakeCard("Maps", 0, true);
    Load(first);
    Load(first);  // the same element asking again is not a second waiter
    Load(second);
    ASSERT_TRUE(t.RunUntil([&] { return first.HasPicture() && second.HasPicture(); }, NetworkGameSeconds));
    engine.StepFrames(5);
    EXPECT_EQ(storage.Requests("/pictures/Maps/0.png"), 1);
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 2u);
    EXPECT_EQ(second.cardName->GetText(), "Maps 0");
}

// A download goes on while anyone asks for it; when the last asker leaves (its card lets go of
// the element, or the element is destroyed) the request is aborted, nothing reaches the cache,
// and an ask that comes back starts afresh and gets the picture.
TEST_F(PictureLoaderTest, ADownloadGoesOnWhileAnyoneAsksAndStopsWhenTheLastAskerLeaves) {
    struct Case {
        const char* how;
        int entry;
        bool destroyed;
    };
    for (const Case& c : {Case{"let go", 0, false}, Case{"destroyed", 1, true}}) {
        SCOPED_TRACE(c.how);
        const std::string path = "/pictures/Cars/" + std::to_string(c.entry) + ".png";
        // The first answer is held back until long after both have left.
        storage.AddFault({{"match", path}, {"delay_ms", 3000}, {"count", 1}});
        Card first = MakeCard("Cars", c.entry, false), second = MakeCard("Cars", c.entry, false);
        Load(first);
        Load(second);
        ASSERT_TRUE(t.RunUntil([&] { return storage.Requests(path) == 1; }, NetworkGameSeconds));
        const PictureJobs::Counts before = loader->DownloadTotals();

        loader->LetGo(*first.cardImg);
        engine.StepFrames(1);
        EXPECT_EQ(loader->DownloadsInProgress(), 1u);
        if (c.destroyed)
            engine.Destroy(second.cardImg->GetObject());
        else
            loader->LetGo(*second.cardImg);
        engine.StepFrames(1);
        EXPECT_EQ(loader->DownloadsInProgress(), 0u);
        EXPECT_EQ(loader->DownloadTotals().cancelled, before.cancelled + 1);
        EXPECT_EQ(loader->DownloadTotals().finished, before.finished);
        EXPECT_EQ(t.runtime->GetHttp().PendingCount(), 0u);

        // The answer the server still sends finds nobody: no cache file, no picture.
        ASSERT_TRUE(t.RunUntil([&] { return storage.Stats()["downloads"]["current"] == 0; }, NetworkGameSeconds));
        engine.StepFrames(3);
        EXPECT_FALSE(fs::exists(CacheFile("Cars", c.entry)));
        EXPECT_FALSE(first.HasPicture());

        // Back on screen, the card asks again and gets it.
        Load(first);
        ASSERT_TRUE(RunUntilPicture(first));
        EXPECT_TRUE(ShowsPicture(first));
        EXPECT_EQ(storage.Requests(path), 2);
    }
    for (const auto& file : fs::directory_iterator(t.folders.data))
        EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
}

// A listing's hold on its first screen's pictures asks like a card: the download goes on when
// the card that joined it leaves, and stops once the listing lets the region go.
TEST_F(PictureLoaderTest, APrefetchHoldsItsDownloadUntilTheListingLetsItGo) {
    const std::string path = "/pictures/Maps/0.png";
    storage.AddFault({{"match", path}, {"delay_ms", 3000}, {"count", 1}});
    loader->Prefetch({{"Maps", 0}});
    ASSERT_EQ(loader->DownloadsInProgress(), 1u);
    Card card = MakeCard("Maps", 0, false);
    Load(card);
    loader->LetGo(*card.cardImg);
    loader->Prefetch({{"Maps", 0}});
    engine.StepFrames(1);
    EXPECT_EQ(loader->DownloadsInProgress(), 1u);
    EXPECT_EQ(loader->DownloadTotals().cancelled, 0u);

    loader->Prefetch({});
    EXPECT_EQ(loader->DownloadsInProgress(), 0u);
    EXPECT_EQ(loader->DownloadTotals().cancelled, 1u);

    // Held again, it comes, and the card that asks next takes the picture it decoded.
    loader->Prefetch({{"Maps", 0}});
    ASSERT_TRUE(t.RunUntil([&] { return loader->DownloadsInProgress() == 0; }, NetworkGameSeconds));
    EXPECT_TRUE(fs::exists(CacheFile("Maps", 0)));
    fs::remove(CacheFile("Maps", 0));
    Load(card);
    EXPECT_TRUE(ShowsPicture(card));
    EXPECT_EQ(storage.Requests(path), 2);
}

// The listing's first screen reads its cached pictures ahead of its cards: a card asking while
// the read runs takes the picture it decoded, a card that left meanwhile gets nothing, and a
// card asking after it finds the picture decoded without reading the file.
TEST_F(PictureLoaderTest, APrefetchReadsCachedPicturesAheadOfTheirCards) {
    for (int i : {0, 1}) {
        Card first = MakeCard("Maps", i, false);
        Load(first);
        ASSERT_TRUE(RunUntilPicture(first));
    }
    loader->Prefetch({{"Maps", 0}, {"Maps", 1}});
    EXPECT_EQ(loader->ReadsAhead(), 2u);
    EXPECT_EQ(loader->DownloadsInProgress(), 0u);
    Card waiting = MakeCard("Maps", 0, false), left = MakeCard("Maps", 0, false);
    engine.StartTask(loader->LoadPicture(waiting));
    engine.StartTask(loader->LoadPicture(left));
    EXPECT_TRUE(loader->IsLoadingInto(*waiting.cardImg));
    loader->LetGo(*left.cardImg);
    EXPECT_FALSE(loader->IsLoadingInto(*left.cardImg));
    ASSERT_TRUE(t.RunUntil([&] { return loader->ReadsAhead() == 0 && waiting.HasPicture(); }, NetworkGameSeconds));
    EXPECT_TRUE(ShowsPicture(waiting));
    engine.StepFrames(2);
    EXPECT_FALSE(left.HasPicture());

    fs::remove(CacheFile("Maps", 1));
    Card later = MakeCard("Maps", 1, false);
    Load(later);
    EXPECT_TRUE(ShowsPicture(later));
    EXPECT_EQ(storage.Requests("/pictures/Maps/1.png"), 1);
}

TEST_F(PictureLoaderTest, LoadErrorsEndTheLoadAndMakeNoRequest) {
    struct Case {
        const char* what;
        std::string category;
        int index;
        std::string error;
    };
    // "Maps" has the positions 0 and 1, so 2 is the first one past the end.
    for (const Case& c : {Case{"unknown category", "Boats", 0, "No category \"Boats\""},
                          Case{"position past the end", "Maps", 2, "No entry 2 in the category \"Maps\""},
                          Case{"negative position", "Maps", -1, "No entry -1"}}) {
        SCOPED_TRACE(c.what);
        Card card = MakeCard(c.category, c.index, true);
        EXPECT_NE(Load(card).find(c.error), std::string::npos);
    }
    EXPECT_EQ(storage.RequestsUnder("/pictures/"), 0);
}

// A damaged cache file would block its entry for good: it is removed, the picture is fetched
// again and the served one replaces it.
TEST_F(PictureLoaderTest, ADamagedCachedPictureIsRemovedAndFetchedAgain) {
    auto png = PngOf(8, 8, 0xff0000ffu);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The PKM case passes its length of 10 because the bytes contain zeros, at which a plain C
    // string would end.
    const std::vector<Case> cases = {
        {"random bytes", "\x13\x99\x02not a picture at all\xff"},
        {"truncated PNG", std::string(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        {"0 bytes", ""},
        {"short PKM", std::string("PKM 20\0\x01\0\x10", 10)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages another position so that the request counts stay separate. "Cars" has
        // four entries, so a fifth case needs a longer catalogue.
        const fs::path cache = CacheFile("Cars", index);
        // The temporary stream is closed at the end of this statement, so the damaged file is
        // complete before the load reads it.
        std::ofstream(cache, std::ios::binary) << c.bytes;
        Card card = MakeCard("Cars", index, false);
        EXPECT_EQ(Load(card), "");
        ASSERT_TRUE(RunUntilPicture(card));
        auto served = storage.Read("pictures/Cars/" + std::to_string(index) + ".png");
        EXPECT_EQ(ReadFile(cache), std::string(served.begin(), served.end()));
        // The truncated PNG was 8 pixels wide, so 20 shows that the served picture is on the card.
        EXPECT_EQ(card.cardImg->GetTexture()->Width(), 20);
        EXPECT_EQ(storage.Requests("/pictures/Cars/" + std::to_string(index) + ".png"), 1);
        ++index;
    }
}

// A picture the service does not have (409), or one that does not decode even when fetched
// anew, shows the placeholder: the card has a picture and can open. Nothing is asked again.
TEST_F(PictureLoaderTest, AMissingOrUndecodablePictureShowsThePlaceholder) {
    auto png = PngOf(8, 8, 0xff0000ffu);
    fs::remove(t.folders.root / "storage" / "pictures/Cars/0.png");
    storage.Write("pictures/Cars/1.png", std::string(png.begin(), png.begin() + 20));
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        Card card = MakeCard("Cars", index, false);
        EXPECT_EQ(Load(card), "");
        ASSERT_TRUE(RunUntilPicture(card));
        EXPECT_TRUE(loader->ShowsPlaceholder(*card.cardImg));
        engine.StepFrames(30);
        EXPECT_EQ(loader->WaitingToHeal(), 0u);
    }
    EXPECT_EQ(storage.Requests("/pictures/Cars/0.png"), 1);
    EXPECT_EQ(storage.Requests("/pictures/Cars/1.png"), 1);
    EXPECT_FALSE(fs::exists(CacheFile("Cars", 1)));
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 2u);
}

// Pictures that failed while the service was down are asked again by themselves once any
// request succeeds, with no new load from the card.
TEST_F(PictureLoaderTest, PicturesThatFailedDuringAnOutageAreAskedAgainWhenTheServiceAnswers) {
    loader->firstHealDelay = 600;  // the backoff stays out of the way: the answer heals them
    storage.AddFault({{"match", "/pictures/Cars/*"}, {"status", 503}});
    Card a = MakeCard("Cars", 0, false), b = MakeCard("Cars", 1, false);
    Load(a);
    Load(b);
    ASSERT_TRUE(t.RunUntil([&] { return loader->WaitingToHeal() == 2; }, NetworkGameSeconds));
    EXPECT_TRUE(loader->ShowsPlaceholder(*a.cardImg));
    storage.ClearFaults();
    Card other = MakeCard("Maps", 0, false);
    Load(other);
    ASSERT_TRUE(t.RunUntil([&] { return ShowsPicture(a) && ShowsPicture(b); }, NetworkGameSeconds));
    EXPECT_EQ(loader->WaitingToHeal(), 0u);

    // And with no other request, the backoff asks again.
    loader->ClearCategoryPictures();
    fs::remove(CacheFile("Cars", 2));
    loader->firstHealDelay = 2;
    storage.AddFault({{"match", "/pictures/Cars/2.png"}, {"status", 503}, {"count", 3}});
    Card c = MakeCard("Cars", 2, false);
    Load(c);
    EXPECT_TRUE(t.RunUntil([&] { return ShowsPicture(c); }, NetworkGameSeconds));
}

// Retry-After is honoured between a picture's requests, however short the backoff.
TEST_F(PictureLoaderTest, APicturesRequestsWaitWhatRetryAfterAsks) {
    storage.AddFault({{"match", "/pictures/Maps/1.png"}, {"retry_after", 4}, {"count", 1}});
    Card card = MakeCard("Maps", 1, false);
    const double start = engine.Time();
    Load(card);
    ASSERT_TRUE(RunUntilPicture(card));
    // This is a lower bound only, as the request itself and the frame steps add time to the four
    // seconds.
    EXPECT_GE(engine.Time() - start, 4.0);
    EXPECT_EQ(storage.Requests("/pictures/Maps/1.png"), 2);
}

TEST_F(PictureLoaderTest, AnElementDestroyedWhileItsFileIsReadGetsNoTexture) {
    auto png = PngOf(8, 8, 0xff0000ffu);
    std::ofstream(CacheFile("Cars", 0), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    Card card = MakeCard("Cars", 0, false);
    bool done = false;
    std::string error;
    auto& textures = t.runtime->GetTextures();
    size_t before = textures.LiveCount();
    engine.StartTask(Await(loader->LoadPicture(card), done, error));
    engine.Destroy(card.cardImg->GetObject());
    ASSERT_TRUE(t.RunUntil([&] { return done; }, NetworkGameSeconds));
    EXPECT_EQ(error, "");
    EXPECT_EQ(textures.LiveCount(), before);
    EXPECT_TRUE(loader->temporaryCacheTextures.empty());
}

TEST_F(PictureLoaderTest, ClearingReleasesListedAndUnlistedTexturesAlike) {
    auto& store = t.runtime->GetTextures();
    Card a = MakeCard("Cars", 0, false), b = MakeCard("Cars", 1, false), detail = MakeCard("Maps", 1, false);
    for (Card* c : {&a, &b, &detail}) {
        Load(*c);
        ASSERT_TRUE(RunUntilPicture(*c));
    }
    ASSERT_EQ(loader->temporaryCacheTextures.size(), 3u);

    engine::gfx::TextureRef first = a.cardImg->TextureHandle();
    // Clearing releases the texture, takes it off the card that shows it and drops it from the
    // list.
    loader->ClearTexture(first);
    EXPECT_FALSE(a.HasPicture());
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 2u);

    // This texture is made directly in the store and is therefore not in the loader's list.
    // Clearing must still release it and empty the handle, while the list stays at two.
    engine::gfx::TextureRef stray =
        store.CreatePixels(1, 1, engine::gfx::TextureFormat::RGBA8, std::vector<std::uint8_t>(4));
    loader->ClearTexture(stray);
    EXPECT_FALSE(stray);
    loader->ClearTexture({});
    loader->ClearTexture(first);  // already released
    EXPECT_EQ(loader->temporaryCacheTextures.size(), 2u);

    // A new listing releases everything made since the last one, the detail screen's too.
    loader->ClearCategoryPictures();
    EXPECT_FALSE(b.HasPicture());
    EXPECT_FALSE(detail.HasPicture());
    EXPECT_TRUE(loader->temporaryCacheTextures.empty());
}

// Entries that share a picture share its key: one request and one cache file for all of them,
// asked for together or one after another.
TEST_F(PictureLoaderTest, APictureSharedByManyEntriesIsOneFileAndOneDownload) {
    std::vector<TestEntry> shared;
    for (int i = 0; i < 6; ++i)
        shared.push_back(
            TestEntry{"Shared " + std::to_string(i), "", i % 2 ? "pictures/Cars/0.png" : "pictures/Maps/0.png"});
    const std::string text = CatalogueJson({{"Shared", shared}});
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    catalogue.KeepAside(text, "", JsonImgStruct::Content::Parse(text));
    catalogue.SwitchToNewer();
    const size_t before = std::distance(fs::directory_iterator(t.folders.data), fs::directory_iterator());

    std::vector<Card> cards;
    for (int i = 0; i < 4; ++i) cards.push_back(MakeCard("Shared", i, false));
    for (Card& card : cards) Load(card);
    ASSERT_TRUE(t.RunUntil(
        [&] { return std::all_of(cards.begin(), cards.end(), [&](const Card& c) { return ShowsPicture(c); }); },
        NetworkGameSeconds));
    Card later = MakeCard("Shared", 5, false);
    Load(later);
    ASSERT_TRUE(RunUntilPicture(later));

    EXPECT_EQ(storage.Requests("/pictures/Cars/0.png"), 1);
    EXPECT_EQ(storage.Requests("/pictures/Maps/0.png"), 1);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(t.folders.data), fs::directory_iterator())),
              before + 2);
}
