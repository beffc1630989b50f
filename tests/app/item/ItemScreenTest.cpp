/*
 * Drives the detail screen against a storage emulator running as its own process, while share
 * requests and plug-in calls are only recorded. SetUp starts the emulator, points the settings at
 * it, waits for a token, writes the catalogue and picture into the data folder and then builds the
 * screen. Tests open an entry together with a hidden card, press buttons and let frames run until
 * a log line or widget state appears, because downloads and animations take many frames. They then
 * compare widgets, log, files and recorded calls. The log capture is shared within a test, so it
 * is cleared before waiting for a message already logged once.
 */
#include <gtest/gtest.h>

#include <set>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/MainManager.h"
#include "app/ads/RewardedAdsManager.h"
#include "app/catalogue/Card.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/LikeButton.h"
#include "app/item/ItemScreen.h"
#include "app/home/SpinnerTurner.h"
#include "app/scenes/DetailScreens.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/platform/PluginBridge.h"
#include "engine/platform/ShareSheet.h"
#include "engine/ui/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "sdk/mobile_ads/ScriptedAdNetwork.h"
#include "tests/app/ads/AdsTestKit.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using MainData = JsonImgStruct::MainData;
using modshelf::test::TestRuntime;
using tools::testing::EmulatorProcess;

namespace {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run. Any byte value can occur, which would expose a download that treated the file as text.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

std::string SmallPng() {
    engine::gfx::Image image;
    image.width = image.height = 4;
    // Four by four pixels of four bytes each, 64 bytes in all, encoded as a real PNG so that the
    // screen has something to decode.
    image.pixels.assign(4 * 4 * 4, 200);
    auto png = engine::gfx::EncodePng(image);
    return std::string(png.begin(), png.end());
}

MainData Entry(std::string name, std::optional<std::string> filePath, std::string picture = "pictures/p.png") {
    // Built in a statement of its own, while name still holds its text: name is moved away in the
    // return below.
    std::string description = "About " + name;
    return MainData::Own(std::move(description), std::move(name), std::move(picture), std::move(filePath));
}

// The item screen as the main scene builds it, over the storage emulator, with the platform's
// share sheet and plug-in class replaced by recording doubles.
class ItemScreenTest : public ::testing::Test {
protected:
    // Must stay the first member, since the engine, the doubles and the folders below are
    // initialised from it.
    TestRuntime t;
    engine::Engine& engine = t.Engine();
    engine::RecordingPluginBridge& plugin = engine::RecordingPluginBridge::Install(engine);
    engine::RecordingShareSheet& sheet = engine::RecordingShareSheet::Install(engine);
    fs::path storage = t.folders.root / "storage";
    fs::path downloads = t.folders.data / "Downloads";
    std::unique_ptr<EmulatorProcess> emulator;
    // Set near the end of SetUp. It belongs to the scene's object tree, so the fixture does not
    // delete it.
    ItemScreen* screen = nullptr;
    // 204,817 bytes: the extra 17 keep the size off a whole number of KiB, so a lost last piece
    // would show.
    std::string redBytes = RandomBytes(200 * 1024 + 17, 1);

    // The catalogue's "Cars": red, blue (same file name as red), green, then two unsafe ones.
    MainData red = Entry("Red car", "mods/folder/sub/red.mod");
    // Its file is not put into the storage: tests open this entry but do not download it.
    MainData blue = Entry("Blue car", "other/red.mod");
    MainData green = Entry("Green car", "green.zip");

    void SetUp() override {
        // The token state is static. One left from an earlier test would satisfy the wait for
        // HasToken() below at once, although it came from another emulator process.
        DropboxHelper::ResetForTests();
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();
        WriteStorage("mods/folder/sub/red.mod", redBytes);
        WriteStorage("green.zip", "green mod");
        WriteStorage("pictures/p.png", SmallPng());
        emulator = std::make_unique<EmulatorProcess>(storage, t.folders.root / "emulator.log");
        auto& s = t.runtime->GetSettings();
        s.Set("AppKey", tools::testing::AppKey);
        s.Set("AppSecret", tools::testing::AppSecret);
        s.Set("RefreshToken", tools::testing::RefreshToken);
        s.Set("ApiBase", emulator->Url());
        s.Set("ContentBase", emulator->Url());
        // The token arrives over several frames, so it is waited for. A fatal failure in SetUp
        // makes GoogleTest skip the test body, so no test runs without a token.
        engine.StartTask(DropboxHelper::Initialize(engine));
        ASSERT_TRUE(t.RunUntil([] { return DropboxHelper::HasToken(); }, 20));

        JsonImgStruct::Content catalogue;
        catalogue.AllData.emplace();
        // The order matters because cards refer to entries by index: MakeCard(0) stands for red,
        // MakeCard(1) for blue and MakeCard(2) for green.
        catalogue.AllData->Add("Cars", {red, blue, green});
        t.folders.WriteDataFile("QuillJsonFile", catalogue.Serialize());
        t.folders.WriteInstallFile("Resources/guide.json", R"({"texts_list": ["Guides"]})");
        // The entries' picture is in the cache, unless a test takes it away.
        for (int index = 0; index < 3; ++index)
            t.folders.WriteDataFile(PictureKey::CacheFileName("pictures/p.png"), SmallPng());

        // Created only now that the settings, the token and the data files are in place.
        engine::Object& main = engine.CreateObject("Main");
        main.AddComponent<MainManager>();
        // Tests reach this picture loader through MainInstance() to ask about running downloads
        // and placeholders.
        MainManager::MainInstance()->SetPictureLoadManager(&main.AddComponent<LoadsCardManager>());
        engine::Object& ui = engine.CreateObject("AllUI");
        ui.AddComponent<engine::ui::Canvas>();
        screen = &BuildItemScreen(ui);
        engine.StepFrames(2);
        // Drops the lines logged during start-up, so that tests which count errors or messages
        // count only their own.
        t.capture->Clear();
    }
    void TearDown() override {
        ItemScreen::openedCard.reset();
        FavoriteManager::likedMods.clear();
        // The runtime goes while the emulator, a fixture member, is still running. The engine
        // reference must not be used after this.
        t.runtime.reset();
    }

    // Makes the parent folders as needed and replaces a file already there, so a test can also use
    // it to put a removed file back.
    void WriteStorage(const std::string& relative, const std::string& bytes) {
        fs::create_directories((storage / relative).parent_path());
        std::ofstream(storage / relative, std::ios::binary) << bytes;
    }
    void AddFault(const nlohmann::json& rule) {
        httplib::Client control("127.0.0.1", emulator->Port());
        auto answer = control.Post("/_emulator/faults", rule.dump(), "application/json");
        // Ends only this helper when the emulator does not take the rule: the test runs on, but is
        // already marked as failed.
        ASSERT_TRUE(answer && answer->status == 200) << rule.dump();
    }
    void ClearFaults() { httplib::Client("127.0.0.1", emulator->Port()).Delete("/_emulator/faults"); }
    int DownloadRequests(const std::string& storagePath) {
        auto answer = httplib::Client("127.0.0.1", emulator->Port()).Get("/_emulator/stats");
        auto stats = nlohmann::json::parse(answer->body);
        int count = 0;
        // Walks nested objects and adds up each number stored under the path, so it does not
        // depend on how the statistics are laid out: {"a": {"/x": 1}, "/x": 2} gives 3 for "/x".
        // It is a std::function because a lambda held in auto could not call itself by name.
        std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& node) {
            if (node.is_object())
                for (auto& [key, value] : node.items()) {
                    if (key == storagePath && value.is_number()) count += value.get<int>();
                    find(value);
                }
        };
        find(stats);
        return count;
    }

    // A card view of the grid, filled in as the home screen fills it; hidden, so that only its
    // record and its favourite button take part.
    CardLoader& MakeCard(int index, int rating, bool isNew = false) {
        engine::Object& object = engine.CreateObject("Card" + std::to_string(index));
        object.SetActive(false);
        auto& card = object.AddComponent<CardLoader>();
        card.loaderPicture.cardCategory = "Cars";
        card.loaderPicture.cardIndex = index;
        // The rating is kept in the record and on the card, and both get the same value here. The
        // screen's rating picture comes from ItemScreen::openedCard, a copy of the record.
        card.loaderPicture.rating = rating;
        card.rating = rating;
        card.IsNew = isNew;
        engine::Object& likeObject = object.CreateChild("Like");
        likeObject.AddComponent<engine::ui::Button>();
        auto& like = likeObject.AddComponent<LikeButton>();
        like.image = &likeObject.AddComponent<engine::ui::Image>();
        // These names differ from the screen's own "heart-filled", so a check shows which of the
        // two buttons it looked at.
        like.activeImage.name = "on";
        like.notActiveImage.name = "off";
        like.card = &card;
        // Linked both ways: the button knows its card, and the card leads back to the button whose
        // picture must follow a press on the detail screen.
        card.like = &like;
        return card;
    }

    engine::ui::Animator& Animator() { return *screen->itemScreenAnim.Get(); }
    // The object being shown is not enough; the animator must be in the opening state too.
    bool IsOpen() { return screen->ItemScreenObj()->ActiveSelf() && Animator().State() == "OpenItemScreen"; }
    void Open(const MainData& entry, CardLoader& card) {
        // Set before Init because the rating picture is taken from this static record, not from
        // the one passed to Init.
        ItemScreen::openedCard = card.loaderPicture;
        screen->Init(entry, card.loaderPicture, &card);
        // The screen may still show an earlier entry: wait for this one.
        ASSERT_TRUE(t.RunUntil([&] { return IsOpen() && screen->itemScreenTitle->GetText() == entry.Name; }, 10));
    }
    void Close() {
        screen->CloseWindow();
        // Half a second lets the closing animation run out, after which the screen is hidden.
        engine.RunFor(0.5);
    }
    engine::ui::Button& DownloadButton() { return *screen->downloadButton.Get(); }
    engine::ui::Button& ShareButton() { return *screen->shareButton.Get(); }
    std::string Caption() { return DownloadButton().GetObject().GetComponentInChildren<engine::ui::Text>()->GetText(); }
    engine::ui::Text& Progress() { return *screen->downloadProgressText.Get(); }
    bool Logged(const std::string& text) { return t.capture->Contains(text); }
    // Searches everything logged since the last Clear(), so a message from an earlier download
    // ends the wait at once. Clear the capture before waiting for the same text again.
    bool WaitFor(const std::string& text, double seconds = 30) {
        return t.RunUntil([&] { return Logged(text); }, seconds);
    }
    // A file that does not exist reads as an empty string, so comparing with the expected bytes
    // also checks that it is there.
    std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Put together without asking the screen, so it can serve as an independent expectation for
    // names that carry no mark.
    std::string LocalPath(const std::string& name) { return (t.folders.data / "Downloads" / name).string(); }
    // Red's file name is blue's too: each downloads to a name marked with its path.
    std::string RedName() { return fs::path(screen->GetLocalFileDestinationPath(red)).filename().string(); }
    std::string RedPath() { return LocalPath(RedName()); }
};

}  // namespace

TEST_F(ItemScreenTest, LocalPathIsTheDownloadsFolderAndTheLastPartOfTheFilePath) {
    std::string base = t.folders.data.string() + "/Downloads/";
    // A file name no other entry's path ends in stays as it is, so files downloaded before
    // are found; two entries of one name each get a name marked with their path.
    EXPECT_EQ(screen->GetLocalFileDestinationPath(green), base + "green.zip");
    const std::string redPath = screen->GetLocalFileDestinationPath(red);
    const std::string bluePath = screen->GetLocalFileDestinationPath(blue);
    // The mark sits between the stem and the extension, so the file keeps its ".mod" ending.
    EXPECT_TRUE(redPath.starts_with(base + "red-") && redPath.ends_with(".mod")) << redPath;
    EXPECT_TRUE(bluePath.starts_with(base + "red-") && bluePath.ends_with(".mod")) << bluePath;
    EXPECT_NE(redPath, bluePath);
    EXPECT_EQ(redPath, screen->GetLocalFileDestinationPath(Entry("Red again", "MODS/folder/sub/red.mod")))
        << "a storage path is the same whatever its ASCII case";
    // Red downloaded before the names came to be shared: its plain file stays red's.
    t.folders.WriteDataFile("Downloads/red.mod", "red");
    // The kept answer names red's storage path and a size of 3, the length of "red". That ties the
    // plain file to red, while blue, with the same file name, keeps its marked one.
    t.folders.WriteDataFile("Downloads/.red.mod.result.json",
                            R"({"path_display": "/mods/folder/sub/red.mod", "size": 3})");
    EXPECT_EQ(screen->GetLocalFileDestinationPath(red), base + "red.mod");
    EXPECT_EQ(screen->GetLocalFileDestinationPath(blue), bluePath);
    // The loop below expects that no Downloads folder exists, so the one made above has to go
    // first.
    fs::remove_all(downloads);
    // Only the part after the last slash counts, and its space and non-ASCII letters are kept as
    // they are.
    EXPECT_EQ(screen->GetLocalFileDestinationPath(Entry("x", "a b/ünï code.zip")), base + "ünï code.zip");

    // None of these yields a usable file name: a trailing slash, an empty path, ".", "..",
    // backslashes, a zero byte inside the name, and no path at all. The length 12 is given because
    // a plain C string would end at the zero byte, after "mods/a".
    for (std::optional<std::string> unsafe :
         {std::optional<std::string>("mods/"), std::optional<std::string>(""), std::optional<std::string>("."),
          std::optional<std::string>("mods/.."), std::optional<std::string>("mods\\..\\evil.zip"),
          std::optional<std::string>(std::string("mods/a\0b.zip", 12)), std::optional<std::string>()}) {
        SCOPED_TRACE(unsafe.value_or("<absent>"));
        MainData entry = Entry("Unsafe", unsafe);
        EXPECT_THROW(screen->GetLocalFileDestinationPath(entry), std::invalid_argument);
        t.capture->Clear();
        // The path lookup throws for this entry, but the button has to turn that into one logged
        // refusal, with no download begun and no folder made.
        screen->DownloadModButton(entry);
        engine.StepFrames(2);
        auto errors = t.capture->Texts(engine::LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Download refused"), std::string::npos);
        EXPECT_FALSE(Logged("Mod is downloading"));
        EXPECT_FALSE(fs::exists(downloads));
    }
    // The data folder is the parent of Downloads, where a name that climbed one level would have
    // ended up.
    EXPECT_FALSE(fs::exists(t.folders.data / "evil.zip"));
}

// The screen opens at once, every field set in the frame it opens; the picture follows behind a
// spinner, and the picture element shows no blank box meanwhile.
TEST_F(ItemScreenTest, OpensAtOnceAndThePictureFollowsBehindASpinner) {
    // With the cached copy gone the picture has to come from the emulator, whose first answer is
    // held back for 600 ms. That leaves time to see the spinner.
    fs::remove(t.folders.data / PictureKey::CacheFileName("pictures/p.png"));
    AddFault({{"match", "/pictures/p.png"}, {"delay_ms", 600}, {"count", 1}});
    CardLoader& card = MakeCard(0, 2, true);
    // Matches the card's index, category, rating and new flag, so the heart must already be filled
    // when the screen opens.
    FavoriteManager::AddToFavorite(engine, LikeData(0, "Cars", 2, true));
    ItemScreen::openedCard = card.loaderPicture;
    // Called directly and not through Open(), which could run past the very frame in which the
    // screen appears.
    screen->Init(red, card.loaderPicture, &card);
    bool titleBeforeOpening = false;
    ASSERT_TRUE(t.RunUntil([&] {
        if (screen->ItemScreenObj()->ActiveSelf()) return true;
        // The condition also remembers whether the title was set in any frame before the screen
        // was shown; it must not be.
        titleBeforeOpening |= !screen->itemScreenTitle->GetText().empty();
        return false;
    }));
    EXPECT_FALSE(titleBeforeOpening);
    EXPECT_EQ(Animator().State(), "OpenItemScreen");
    EXPECT_EQ(screen->itemScreenTitle->GetText(), "Red car");
    EXPECT_EQ(screen->itemScreenDescription->GetText(), "About Red car");
    EXPECT_EQ(screen->ratingImage->GetSprite()->name, "rating-2");
    EXPECT_EQ(screen->likeButton->image->GetSprite()->name, "heart-filled");
    EXPECT_TRUE(DownloadButton().interactable);
    EXPECT_FALSE(ShareButton().interactable);
    EXPECT_EQ(Caption(), "Download");
    EXPECT_FALSE(Progress().GetObject().ActiveSelf());
    EXPECT_TRUE(screen->pictureSpinner->ActiveSelf());
    EXPECT_FALSE(screen->itemScreenIcon->GetObject().ActiveSelf());

    ASSERT_TRUE(t.RunUntil([&] { return !screen->pictureSpinner->ActiveSelf(); }));
    EXPECT_TRUE(screen->itemScreenIcon->GetObject().ActiveSelf());
    ASSERT_TRUE(screen->itemScreenIcon->GetTexture());
    // A texture alone would not prove that the picture came, since it could be the placeholder's.
    EXPECT_FALSE(MainManager::MainInstance()->PictureLoadManager()->ShowsPlaceholder(*screen->itemScreenIcon));

    // Closing slides the screen off view and hides it.
    Close();
    EXPECT_EQ(Animator().State(), "CloseItemScreen");
    EXPECT_FALSE(screen->ItemScreenObj()->ActiveSelf());
}

// A picture that cannot be had (the service has none, or it stalls past its limit) shows the
// placeholder where it would stand; the screen works all the same.
TEST_F(ItemScreenTest, APictureThatCannotBeHadShowsThePlaceholder) {
    fs::remove(t.folders.data / PictureKey::CacheFileName("pictures/p.png"));
    // The picture is now neither in the cache nor in the storage, so the request for it has to
    // fail.
    fs::remove(storage / "pictures/p.png");
    CardLoader& card = MakeCard(1, 1);
    Open(blue, card);
    // The spinner has to stop on failure as well as on success.
    ASSERT_TRUE(t.RunUntil([&] { return !screen->pictureSpinner->ActiveSelf(); }));
    EXPECT_TRUE(screen->itemScreenIcon->GetObject().ActiveSelf());
    EXPECT_TRUE(MainManager::MainInstance()->PictureLoadManager()->ShowsPlaceholder(*screen->itemScreenIcon));
    EXPECT_TRUE(DownloadButton().interactable);
}

TEST_F(ItemScreenTest, ClosingWhileThePictureLoadsStopsItsSpinnerAndItsDownload) {
    fs::remove(t.folders.data / PictureKey::CacheFileName("pictures/p.png"));
    // Five seconds outlast the half second that Close() runs, so the picture is still on its way
    // when the screen closes.
    AddFault({{"match", "/pictures/p.png"}, {"delay_ms", 5000}, {"count", 1}});
    CardLoader& card = MakeCard(0, 2);
    Open(red, card);
    ASSERT_TRUE(screen->pictureSpinner->ActiveSelf());
    LoadsCardManager& loader = *MainManager::MainInstance()->PictureLoadManager();
    EXPECT_EQ(loader.DownloadsInProgress(), 1u);
    Close();
    EXPECT_FALSE(screen->pictureSpinner->ActiveSelf());
    EXPECT_EQ(SpinnerTurner::TurningCount(), 0u);
    // Nobody else asked for the picture: its download stopped with the close.
    EXPECT_EQ(loader.DownloadsInProgress(), 0u);
    // Tells a stopped download from one that finished or failed, which would also leave none in
    // progress.
    EXPECT_EQ(loader.DownloadTotals().cancelled, 1u);
    // The next opening is not disturbed by the close before it.
    ClearFaults();
    Open(green, card);
    EXPECT_EQ(screen->itemScreenTitle->GetText(), "Green car");
    // Green uses the same picture path as red, so this also shows that a picture whose download
    // was cancelled can be fetched again.
    ASSERT_TRUE(t.RunUntil([&] { return screen->itemScreenIcon->GetTexture() != nullptr; }));
}

TEST_F(ItemScreenTest, RatingPictureFollowsTheOpenedCardRecord) {
    CardLoader& card = MakeCard(2, 2);
    Card opened = card.loaderPicture;
    // The opened record says 0 while the card's own says 2, so the picture shows which of them the
    // screen follows.
    opened.rating = 0;
    ItemScreen::openedCard = opened;
    screen->Init(green, card.loaderPicture, &card);
    ASSERT_TRUE(t.RunUntil([&] { return IsOpen(); }, 10));
    EXPECT_EQ(screen->ratingImage->GetSprite()->name, "rating-0");

    // A rating with no picture ends the opening at that step: open and wired, old picture kept.
    Close();
    // Changed on the static record itself, which still holds a value after the close.
    ItemScreen::openedCard->rating = 7;
    screen->Init(green, card.loaderPicture, &card);
    ASSERT_TRUE(t.RunUntil([&] { return IsOpen() && Logged("no rating picture for rating 7"); }, 10));
    EXPECT_EQ(screen->ratingImage->GetSprite()->name, "rating-0");
    EXPECT_EQ(DownloadButton().onClick.ListenerCount(), 1u);
}

TEST_F(ItemScreenTest, OpenCloseOpenAnotherLeavesOneListenerPerButtonForTheSecondEntry) {
    CardLoader& first = MakeCard(0, 2);
    CardLoader& third = MakeCard(2, 2);
    Open(red, first);
    Close();
    Open(green, third);
    EXPECT_EQ(DownloadButton().onClick.ListenerCount(), 1u);
    EXPECT_EQ(ShareButton().onClick.ListenerCount(), 1u);
    EXPECT_EQ(screen->closeButton->onClick.ListenerCount(), 1u);
    // Two openings without a close between them keep only the second entry's listeners too.
    Open(red, first);
    EXPECT_EQ(ShareButton().onClick.ListenerCount(), 1u);
    EXPECT_EQ(screen->closeButton->onClick.ListenerCount(), 1u);

    Open(green, third);
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_TRUE(Logged("Mod is downloading into the application data folder " + LocalPath("green.zip") +
                       ". You can share it with the \"Share\" button after it is downloaded"));
    // A listener left over from an earlier opening would have started another download and logged
    // this line again.
    EXPECT_EQ(t.capture->CountContaining("Mod is downloading"), 1u);
    EXPECT_EQ(ReadFile(LocalPath("green.zip")), "green mod");

    screen->closeButton->Click();
    engine.RunFor(0.5);
    EXPECT_FALSE(screen->ItemScreenObj()->ActiveSelf());
    // Closing removes Share's listener but leaves Download's in place, so the next opening has to
    // replace that one, not add to it. The counts of 1 above check this.
    EXPECT_EQ(ShareButton().onClick.ListenerCount(), 0u);
    EXPECT_EQ(DownloadButton().onClick.ListenerCount(), 1u);
}

TEST_F(ItemScreenTest, DownloadsByteForByteThenSharesTheFileWithTheNameAsSubject) {
    CardLoader& card = MakeCard(0, 2);
    Open(red, card);
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(RedPath()), redBytes);
    // Beside the file only the service's Dropbox-API-Result: no temporary file is left.
    std::set<std::string> names;
    for (const auto& file : fs::directory_iterator(downloads)) names.insert(file.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{RedName(), "." + RedName() + ".result.json"}));
    // The kept record holds the size the service reported, against which a file is checked when
    // the entry is opened again.
    EXPECT_EQ(nlohmann::json::parse(ReadFile(ItemScreen::ResultHeaderPath(RedPath())))["size"], redBytes.size());
    EXPECT_FALSE(DownloadButton().interactable);
    EXPECT_TRUE(ShareButton().interactable);
    EXPECT_EQ(Caption(), "Downloaded");  // at once, as on reopening
    EXPECT_FALSE(Progress().GetObject().ActiveSelf());

    ShareButton().Click();
    EXPECT_TRUE(Logged("Quill741 Share " + RedPath()));
    engine::ShareRequest expected;
    expected.AddFile(RedPath()).SetSubject("Red car");
    // Comparing the whole list also rules out a second request.
    EXPECT_EQ(sheet.requests, std::vector<engine::ShareRequest>{expected});

    // Opened again; and another entry whose path ends in the same file name is not downloaded
    // by it, nor shares red's file.
    Close();
    Open(red, card);
    EXPECT_EQ(Caption(), "Downloaded");
    EXPECT_FALSE(DownloadButton().interactable);
    EXPECT_TRUE(ShareButton().interactable);
    Close();
    CardLoader& second = MakeCard(1, 2);
    Open(blue, second);
    EXPECT_EQ(Caption(), "Download");
    EXPECT_TRUE(DownloadButton().interactable);
    EXPECT_FALSE(ShareButton().interactable);
}

TEST_F(ItemScreenTest, FailedRequestWritesNothingCreatesNoFolderAndSaysWhy) {
    struct Case {
        const char* name;
        // Null stands for no emulator rule: the file is taken out of the storage instead.
        nlohmann::json fault;
        // Looked for in the first error line. It is empty for the two broken-off answers, where
        // only the line's beginning and the text shown to the user are checked.
        const char* error;
        const char* shown;
        // A 503 and a broken-off answer are each tried three times and give three lines. A missing
        // file and credentials refused twice give one.
        size_t errorLines;  // one per request that failed, the renewing one aside
    };
    std::vector<Case> cases = {
        {"missing file", nullptr, "409", "Download failed: the file is missing from the mod library", 1},
        {"server error",
         {{"match", "/green.zip"}, {"status", 503}},
         "503",
         "Download failed: the mod library is busy",
         3},
        {"refused twice",
         {{"match", "/green.zip"}, {"status", 401}, {"body", "not json"}},
         "401",
         "Download failed: the mod library refused this app's credentials",
         1},
        {"cut connection",
         {{"match", "/green.zip"}, {"cut_after", 3}},
         "",
         "Download failed: the mod library's answer was cut off",
         3},
        {"short body",
         {{"match", "/green.zip"}, {"short_by", 100}},
         "",
         "Download failed: the mod library's answer was cut off",
         3},
    };
    CardLoader& card = MakeCard(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFaults();
        if (c.fault.is_null())
            fs::remove(storage / "green.zip");
        else
            AddFault(c.fault);
        Open(green, card);
        // Cleared after opening and before the press, since the failure logged by the previous
        // case would otherwise end the wait at once.
        t.capture->Clear();
        DownloadButton().Click();
        ASSERT_TRUE(WaitFor("Download failed: "));
        auto errors = t.capture->Texts(engine::LogLevel::Error);
        ASSERT_EQ(errors.size(), c.errorLines);
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // line begins.
        EXPECT_EQ(errors[0].rfind("Emp: Request error. URL: " + emulator->Url() + "/2/files/download .Error: ", 0), 0u)
            << errors[0];
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_FALSE(fs::exists(downloads));
        EXPECT_TRUE(DownloadButton().interactable);
        EXPECT_EQ(Caption(), "Download");
        EXPECT_FALSE(ShareButton().interactable);
        EXPECT_TRUE(Progress().GetObject().ActiveSelf());
        EXPECT_EQ(Progress().GetText(), c.shown);
        EXPECT_FALSE(Logged("Mod downloaded!"));
        // Puts back the file that the first case removed; after the other cases it rewrites the
        // same contents.
        WriteStorage("green.zip", "green mod");
    }
    // A failure beside a file already there leaves that file and its folder alone.
    ClearFaults();
    t.folders.WriteDataFile("Downloads/" + RedName(), "kept");
    AddFault({{"match", "/green.zip"}, {"status", 404}});
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Emp: Request error. URL: "));
    EXPECT_EQ(ReadFile(RedPath()), "kept");
    EXPECT_FALSE(fs::exists(LocalPath("green.zip")));
}

// A 429 asks again no sooner than its Retry-After says.
TEST_F(ItemScreenTest, ABusyServiceIsAskedAgainAfterItsRetryAfter) {
    // The rule applies to one request only, so the second attempt gets the file.
    AddFault({{"match", "/green.zip"}, {"retry_after", 5}, {"count", 1}});
    CardLoader& card = MakeCard(2, 1);
    Open(green, card);
    // Read from the engine's clock just before the press, so the span covers the first request,
    // the pause and the second request.
    const double start = engine.Time();
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_GE(engine.Time() - start, 5.0);
    EXPECT_EQ(Caption(), "Downloaded");
}

// A file in Downloads/ of another size than the service reported is no download: the button
// offers it again and the download replaces it. Without a kept result the size is not checked.
TEST_F(ItemScreenTest, AFileOfTheWrongSizeIsDownloadedAgain) {
    CardLoader& card = MakeCard(0, 2);
    Open(red, card);
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    Close();
    // One file is empty and the other has 3 bytes, while the kept record says 204,817.
    for (const char* damage : {"", "cut"}) {
        SCOPED_TRACE(damage);
        t.folders.WriteDataFile("Downloads/" + RedName(), damage);
        Open(red, card);
        EXPECT_EQ(Caption(), "Download");
        EXPECT_TRUE(DownloadButton().interactable);
        EXPECT_FALSE(ShareButton().interactable);
        Close();
    }
    Open(red, card);
    // The first download already logged the message waited for below.
    t.capture->Clear();
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(RedPath()), redBytes);
    EXPECT_EQ(Caption(), "Downloaded");
    Close();

    // An empty string stands for no record at all; the other two are unreadable text and valid
    // JSON without a size. In each case the 8 bytes of "any size" have to count as downloaded,
    // since there is no size to hold against them.
    for (const char* kept : {"", "not json", "{\"name\": \"red.mod\"}"}) {
        SCOPED_TRACE(kept);
        t.folders.WriteDataFile("Downloads/" + RedName(), "any size");
        if (*kept)
            t.folders.WriteDataFile("Downloads/." + RedName() + ".result.json", kept);
        else
            fs::remove(ItemScreen::ResultHeaderPath(RedPath()));
        t.capture->Clear();
        Open(red, card);
        EXPECT_EQ(Caption(), "Downloaded");
        Close();
    }
}

// While a download runs its button reads "Cancel", and the line under it says how far it is;
// a press stops it and leaves nothing of it, and the next press downloads the mod whole.
TEST_F(ItemScreenTest, RunningDownloadShowsProgressUnderCancelWhichStopsIt) {
    // The emulator sends 4096 bytes and then stalls for 30 seconds, which holds the download at a
    // known point.
    AddFault({{"match", "/mods/*"}, {"cut_after", 4096}, {"stall_ms", 30000}});
    CardLoader& card = MakeCard(0, 2);
    Open(red, card);
    DownloadButton().Click();
    // Waits for the amount and not just for a visible line, which can still read "Starting…"
    // before the answer comes.
    ASSERT_TRUE(t.RunUntil(
        [&] { return Progress().GetObject().ActiveSelf() && Progress().GetText().find("4.0 KB") != std::string::npos; },
        20));
    // 4096 bytes are 4.0 KB at 1024 bytes each, and red's 204,817 bytes are 200.02, shown as
    // 200.0.
    EXPECT_EQ(Progress().GetText(), "Downloading 4.0 KB of 200.0 KB");
    EXPECT_TRUE(ItemScreen::IsDownloading(RedPath()));
    EXPECT_EQ(Caption(), "Cancel");
    EXPECT_TRUE(DownloadButton().interactable);
    EXPECT_FALSE(ShareButton().interactable);

    DownloadButton().Click();
    ASSERT_TRUE(t.RunUntil([&] { return !ItemScreen::IsDownloading(RedPath()); }));
    EXPECT_EQ(Caption(), "Download");
    EXPECT_FALSE(Progress().GetObject().ActiveSelf());
    EXPECT_FALSE(fs::exists(RedPath()));
    if (fs::exists(downloads))
        for (const auto& entry : fs::directory_iterator(downloads)) ADD_FAILURE() << "left behind: " << entry.path();
    // A cancel must not be taken for a failure worth another try: the service has seen a single
    // request.
    EXPECT_EQ(DownloadRequests("/mods/folder/sub/red.mod"), 1);
    EXPECT_FALSE(Logged("Mod downloaded!"));

    // With the rule still in place the next download would stall in the same way.
    ClearFaults();
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(RedPath()), redBytes);
    EXPECT_EQ(Caption(), "Downloaded");
}

TEST_F(ItemScreenTest, DownloadFinishingAfterAnotherEntryOpenedLeavesThatEntrysButtons) {
    AddFault({{"match", "/mods/*"}, {"delay_ms", 30000}});
    CardLoader& first = MakeCard(0, 2);
    CardLoader& third = MakeCard(2, 2);
    Open(red, first);
    DownloadButton().Click();
    engine.StepFrames(5);
    // No size is known before the answer: the line says so, not "0 B".
    EXPECT_EQ(Progress().GetText(), "Starting\u2026");
    // Closing stops a picture's download but not a mod's: red's goes on while green is shown.
    Close();
    Open(green, third);
    EXPECT_FALSE(Progress().GetObject().ActiveSelf());
    // Earlier calls are dropped, so the toast counted below belongs to the finished download.
    plugin.calls.clear();
    ClearFaults();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(RedPath()), redBytes);
    // The buttons still speak for green, which has not been downloaded, although red's file has
    // just arrived.
    EXPECT_TRUE(DownloadButton().interactable);
    EXPECT_FALSE(ShareButton().interactable);
    EXPECT_EQ(Caption(), "Download");
    // The screen shows another mod: a toast tells that red's has come.
    const auto toasts = plugin.CallsOf("showToast");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(std::get<std::string>(toasts[0].args.at(0)), "Downloaded: Red car");
}

TEST_F(ItemScreenTest, TogglingTheFavouriteOnTheScreenUpdatesTheCardsOwnButtonAtOnce) {
    CardLoader& card = MakeCard(1, 1, false);
    Open(blue, card);
    screen->likeButton->GetObject().GetComponent<engine::ui::Button>()->Click();
    // A favourite added on the detail screen also carries the entry's file path as its last field.
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{1, "Cars", 1, false, "other/red.mod"}}));
    // The card is hidden and its own button was not pressed, so its picture can only have changed
    // because of the press on the screen.
    EXPECT_EQ(card.like->image->GetSprite()->name, "on");
    EXPECT_EQ(screen->likeButton->image->GetSprite()->name, "heart-filled");
    screen->likeButton->GetObject().GetComponent<engine::ui::Button>()->Click();
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
    EXPECT_EQ(card.like->image->GetSprite()->name, "off");
    EXPECT_TRUE(Logged("add Cars 1"));
    EXPECT_TRUE(Logged("remove: Cars 1"));
}

class AdGatedDownloadTest : public ItemScreenTest {
protected:
    modshelf::test::ScriptedAds ads{engine};
    CardLoader* card = nullptr;
    void SetUp() override {
        // Has to run first: the card needs the engine's scene, and Open() needs the finished
        // screen.
        ItemScreenTest::SetUp();
        card = &MakeCard(2, 1);
        Open(green, *card);
    }
    RewardedAdsManager& LoadedManager() {
        RewardedAdsManager& manager = ads.AddRewardedManager();
        // The frame before Fill() lets the new manager ask for its ad, and the frame after it lets
        // the answer arrive.
        engine.StepFrames(1);
        ads.network.Fill(mobile_ads::AdFormat::Rewarded);
        engine.StepFrames(1);
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(manager.IsAdLoaded());
        return manager;
    }
};

TEST_F(AdGatedDownloadTest, EntryAlreadyOnTheDeviceOnlyGetsTheToast) {
    LoadedManager();
    // Written without a kept record, so its size is not checked and it counts as downloaded.
    t.folders.WriteDataFile("Downloads/green.zip", "already here");
    screen->DownloadModWithAd(green);
    engine.StepFrames(3);
    using Call = engine::RecordingPluginBridge::Call;
    EXPECT_EQ(plugin.CallsOf("showToast"),
              (std::vector<Call>{{"com.example.open.OpenUrl", "showToast", {std::string("Mod is already loaded")}}}));
    EXPECT_TRUE(Logged("KVX2: Already loaded at path " + LocalPath("green.zip")));
    // An ad was loaded and ready, so its absence shows that the file on the device is looked for
    // first.
    EXPECT_EQ(ads.network.ShowCount(mobile_ads::AdFormat::Rewarded), 0u);
    EXPECT_FALSE(Logged("Mod is downloading"));
    EXPECT_EQ(ReadFile(LocalPath("green.zip")), "already here");
}

TEST_F(AdGatedDownloadTest, WithoutALoadedAdTheDownloadStartsAtOnce) {
    screen->DownloadModWithAd(green);  // no rewarded ads manager at all
    // No frame has run since the call, so the download starts within it and not later.
    EXPECT_TRUE(Logged("Mod is downloading"));
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));

    // With the file still there, the second call would only show the toast.
    fs::remove(LocalPath("green.zip"));
    t.capture->Clear();
    ads.AddRewardedManager();  // loading, not loaded
    engine.StepFrames(1);
    screen->DownloadModWithAd(green);
    EXPECT_TRUE(Logged("Mod is downloading"));
    EXPECT_EQ(ads.network.ShowCount(mobile_ads::AdFormat::Rewarded), 0u);
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
}

TEST_F(AdGatedDownloadTest, AdClosedWithoutTheRewardStartsNoDownload) {
    LoadedManager();
    screen->DownloadModWithAd(green);
    EXPECT_EQ(ads.network.ShowCount(mobile_ads::AdFormat::Rewarded), 1u);
    ads.network.Close();
    // Five frames are more than the two after which a rewarded ad starts its download, so a late
    // start would be seen.
    engine.StepFrames(5);
    EXPECT_TRUE(Logged("Is rewarded check: False"));
    // A reward reported after the close starts nothing either.
    ads.network.EarnReward();
    engine.StepFrames(5);
    EXPECT_FALSE(Logged("Mod is downloading"));
    EXPECT_FALSE(fs::exists(downloads));
}

TEST_F(AdGatedDownloadTest, RewardedAdStartsTheDownloadTwoFramesAfterItClosed) {
    LoadedManager();
    screen->DownloadModWithAd(green);
    ads.network.EarnReward();
    engine.StepFrames(1);
    // The reward is noted while the ad is still open, but the download has to wait for the close.
    EXPECT_TRUE(Logged("KVX2: Ads rewarded"));
    ads.network.Close();
    // Stops at the frame that logs the check, from which the frames are counted: nothing has
    // started after none or one, and the download begins with the second.
    ASSERT_TRUE(t.RunUntil([&] { return Logged("Is rewarded check: True"); }, 5));
    EXPECT_FALSE(Logged("Mod is downloading"));
    engine.StepFrames(1);
    EXPECT_FALSE(Logged("Mod is downloading"));
    engine.StepFrames(1);
    EXPECT_TRUE(Logged("Mod is downloading"));
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(LocalPath("green.zip")), "green mod");
    EXPECT_FALSE(DownloadButton().interactable);
    EXPECT_TRUE(ShareButton().interactable);
}

// A mod file whose bytes do not agree with the content hash the service sent for it is refused:
// nothing of it stays, the line says why, and the next download from an honest service works.
TEST_F(ItemScreenTest, AModThatDoesNotMatchItsContentHashIsRefusedAndRemoved) {
    // A server of its own stands in for the file service, so the test decides both the bytes and
    // the header that describes them.
    httplib::Server tampering;
    tampering.Get("/2/files/download", [this](const httplib::Request&, httplib::Response& response) {
        std::string altered = redBytes;
        // Flips one bit and leaves the length as it was, so a comparison of sizes would not
        // notice.
        altered[1000] ^= 1;
        // The size given is the true one, while the hash is not that of the bytes sent, so only
        // the hash check can refuse the file.
        response.set_header("Dropbox-API-Result", R"({"size": )" + std::to_string(altered.size()) +
                                                      R"(, "content_hash": ")" + std::string(64, '0') + R"("})");
        response.set_content(altered, "application/octet-stream");
    });
    // Bound before the thread starts, so the free port the system picked is already known for the
    // setting below.
    const int port = tampering.bind_to_any_port("127.0.0.1");
    // listen_after_bind() does not return until the server is stopped, so it needs its own thread.
    std::thread serving([&] { tampering.listen_after_bind(); });
    while (!tampering.is_running()) std::this_thread::yield();
    // Only file contents come from this server; the token and the other requests stay with the
    // emulator.
    t.runtime->GetSettings().Set("ContentBase", "http://127.0.0.1:" + std::to_string(port));

    CardLoader& card = MakeCard(0, 2);
    Open(red, card);
    DownloadButton().Click();
    // An EXPECT and not an ASSERT: leaving the test before join() would destroy a thread that is
    // still joinable, which ends the whole process.
    EXPECT_TRUE(WaitFor("Download failed: "));
    EXPECT_TRUE(Logged("does not match the content hash"));
    EXPECT_EQ(Progress().GetText(), "Download failed: the file came damaged or altered");
    // Neither the file, its record nor a temporary part stays: the folder the download made goes too.
    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_EQ(Caption(), "Download");
    // Has to come before join(), which returns only once the server has stopped listening.
    tampering.stop();
    serving.join();

    t.runtime->GetSettings().Set("ContentBase", emulator->Url());
    // Drops the refusal's messages, so the last check covers only the download from the emulator.
    t.capture->Clear();
    DownloadButton().Click();
    ASSERT_TRUE(WaitFor("Mod downloaded!.Z3318"));
    EXPECT_EQ(ReadFile(RedPath()), redBytes);
    EXPECT_FALSE(Logged("content hash"));
}
