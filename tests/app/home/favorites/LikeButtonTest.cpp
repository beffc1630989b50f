#include <gtest/gtest.h>

#include <filesystem>

#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/LikeButton.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/PluginBridge.h"
#include "engine/platform/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

namespace {

// With the preferences written on the spot, or as the app writes them: off the main thread.
template <bool OffMainThread>
class LikeButtonTestOf : public ::testing::Test {
protected:
    static engine::RuntimeOptions Writer() {
        engine::RuntimeOptions options;
        options.writesOffMainThread = OffMainThread;
        return options;
    }
    TestRuntime t{Writer()};
    engine::Engine& engine = t.Engine();

    void SetUp() override { FavoriteManager::likedMods.clear(); }
    void TearDown() override { FavoriteManager::likedMods.clear(); }

    // A card view with its favourite button, wired as a template wires it: under a hidden root,
    // shown once wired. The card's own setup step does not run (its object stays hidden).
    LikeButton& MakeLike(CardLoader* card, engine::Object& parent) {
        engine::Object& object = parent.CreateChild("Like");
        object.AddComponent<engine::ui::Button>();
        auto& like = object.AddComponent<LikeButton>();
        like.image = &object.AddComponent<engine::ui::Image>();
        like.activeImage.name = "on";
        like.notActiveImage.name = "off";
        like.card = card;
        return like;
    }
    CardLoader& MakeCard(const std::string& category, int index, int rating, bool isNew) {
        engine::Object& holder = engine.CreateObject("Card");
        holder.SetActive(false);
        auto& card = holder.AddComponent<CardLoader>();
        card.loaderPicture.cardCategory = category;
        card.loaderPicture.cardIndex = index;
        card.rating = rating;
        card.IsNew = isNew;
        card.like = &MakeLike(&card, holder);
        return card;
    }
    void Tap(LikeButton& like) { like.GetObject().GetComponent<engine::ui::Button>()->Click(); }
    std::string Picture(LikeButton& like) { return like.image->GetSprite() ? like.image->GetSprite()->name : ""; }
    std::string Stored() {
        return t.runtime->GetPreferences().GetString(std::string(FavoriteManager::PrefsKey), "<none>");
    }
    // A folder where the preferences file goes: no write succeeds, not even as root.
    void BlockPreferences() {
        const auto preferences = std::filesystem::path(t.runtime->GetPreferences().FilePath());
        std::filesystem::remove(preferences);
        std::filesystem::create_directories(preferences / "in the way");
    }
};
using LikeButtonTest = LikeButtonTestOf<false>;
using LikeButtonOffMainThreadTest = LikeButtonTestOf<true>;

}  // namespace

TEST_F(LikeButtonTest, TapsToggleTheFavouriteThePictureAndTheStoredValue) {
    CardLoader& card = MakeCard("Cars", 5, 1, true);
    LikeButton& like = *card.like;
    // The button takes part in the click path only while shown; the template shows the card.
    engine::Object& shown = engine.CreateObject("Shown");
    like.GetObject().SetParent(&shown);
    engine.StepFrames(1);

    Tap(like);
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{5, "Cars", 1, true}}));
    EXPECT_EQ(Picture(like), "on");
    EXPECT_EQ(Stored(), R"([{"IndexQuill741":5,"CategoryQuill741":"Cars","RatingQuill741":1,"IsNewQuill741":true}])");
    Tap(like);
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
    EXPECT_EQ(Picture(like), "off");
    EXPECT_EQ(Stored(), "[]");
}

TEST_F(LikeButtonTest, CardRefreshesUpdateTheButtonOnlyWhenTheCardWasSetBeforeItWasShown) {
    CardLoader& card = MakeCard("Cars", 2, 1, false);
    engine::Object& wired = engine.CreateObject("Wired");
    wired.SetActive(false);
    LikeButton& onCard = MakeLike(&card, wired);
    wired.SetActive(true);
    engine::Object& bare = engine.CreateObject("Bare");
    LikeButton& detail = MakeLike(nullptr, bare);
    detail.card = &card;  // as the detail screen does when it opens

    FavoriteManager::AddToFavorite(engine, LikeData(2, "Cars", 1, false));
    for (auto& refresh : card.OnRefresh) refresh();
    EXPECT_EQ(Picture(onCard), "on");
    EXPECT_EQ(Picture(detail), "");
    EXPECT_EQ(card.OnRefresh.size(), 1u);
}

TEST_F(LikeButtonTest, LikingACardBeforeItsCategoryIsKnownStoresAnEmptyCategory) {
    CardLoader& card = MakeCard("", 3, 1, false);
    engine::Object& shown = engine.CreateObject("Shown");
    card.like->GetObject().SetParent(&shown);
    Tap(*card.like);
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{3, "", 1, false}}));
    // Once the card's first refresh fills its category in, the card is not a favourite.
    card.loaderPicture.cardCategory = "Cars";
    card.like->UpdateData();
    EXPECT_EQ(Picture(*card.like), "off");
}

// A like that cannot be saved is no like: the heart shows the stored state again, the list is
// as it was and the user is told why. Both ways round.
TEST_F(LikeButtonTest, AFavouriteThatCannotBeSavedShowsTheHeartAsItWasAndSaysWhy) {
    auto& plugin = engine::RecordingPluginBridge::Install(engine);
    CardLoader& card = MakeCard("Cars", 0, 2, true);
    engine::Object& shown = engine.CreateObject("Shown");
    card.like->GetObject().SetParent(&shown);
    Tap(*card.like);  // liked and saved
    ASSERT_EQ(Picture(*card.like), "on");
    // A folder where the preferences file goes: no write succeeds, not even as root.
    const auto preferences = std::filesystem::path(t.runtime->GetPreferences().FilePath());
    std::filesystem::remove(preferences);
    std::filesystem::create_directories(preferences / "in the way");
    for (const char* from : {"on", "off"}) {
        SCOPED_TRACE(from);
        if (std::string(from) == "off") {
            std::filesystem::remove_all(preferences);
            Tap(*card.like);  // unliked and saved
            ASSERT_EQ(Picture(*card.like), "off");
            std::filesystem::remove(preferences);
            std::filesystem::create_directories(preferences / "in the way");
        }
        const auto before = FavoriteManager::likedMods;
        plugin.calls.clear();
        Tap(*card.like);
        EXPECT_EQ(Picture(*card.like), from);
        EXPECT_EQ(FavoriteManager::likedMods.size(), before.size());
        auto toasts = plugin.CallsOf("showToast");
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(std::get<std::string>(toasts[0].args.at(0)),
                  "Could not save your favourite: the app cannot write to its data folder");
    }
    EXPECT_TRUE(t.capture->Contains("The favourites could not be saved"));
}

// The data folder deleted while the app runs: the next like makes it again and is kept.
TEST_F(LikeButtonTest, ALikeAfterTheDataFolderWasDeletedMakesItAgainAndIsKept) {
    CardLoader& card = MakeCard("Cars", 0, 2, true);
    engine::Object& shown = engine.CreateObject("Shown");
    card.like->GetObject().SetParent(&shown);
    std::filesystem::remove_all(t.folders.data);
    Tap(*card.like);
    EXPECT_EQ(Picture(*card.like), "on");
    EXPECT_EQ(t.capture->Count(engine::LogLevel::Error), 0u);
    engine::Preferences reread(t.runtime->GetPreferences().FilePath(), engine.GetLog());
    EXPECT_EQ(FavoriteManager::Parse(reread.GetString(std::string(FavoriteManager::PrefsKey), "")).size(), 1u);
}

// Off the main thread a failed save is known frames later, and only the last of the saves on
// their way decides: three taps whose saves all fail end as the store holds it, with one message.
TEST_F(LikeButtonOffMainThreadTest, TapsWhoseSavesFailOnTheWayEndAsTheStoreHoldsItWithOneMessage) {
    auto& plugin = engine::RecordingPluginBridge::Install(engine);
    CardLoader& card = MakeCard("Cars", 0, 2, true);
    engine::Object& shown = engine.CreateObject("Shown");
    card.like->GetObject().SetParent(&shown);
    BlockPreferences();
    for (int tap = 0; tap < 3; ++tap) Tap(*card.like);
    EXPECT_EQ(Picture(*card.like), "on") << "the taps show at once";
    ASSERT_TRUE(t.RunUntil([&] { return !plugin.CallsOf("showToast").empty(); }));
    engine.StepFrames(3);
    EXPECT_EQ(Picture(*card.like), "off");
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
    const auto toasts = plugin.CallsOf("showToast");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(std::get<std::string>(toasts[0].args.at(0)),
              "Could not save your favourite: the app cannot write to its data folder");
    // The preferences were set back too: a later write of theirs stores no favourite.
    std::filesystem::remove_all(t.runtime->GetPreferences().FilePath());
    t.runtime->GetPreferences().SetFloat("AdsCounter", 8.0);
    t.Engine().OffMainThreadWriter()->Drain();
    engine::Preferences reread(t.runtime->GetPreferences().FilePath(), engine.GetLog());
    EXPECT_TRUE(FavoriteManager::Parse(reread.GetString(std::string(FavoriteManager::PrefsKey), "[]")).empty());
}
