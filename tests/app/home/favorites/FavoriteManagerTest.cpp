#include <gtest/gtest.h>

#include "app/home/FavoriteManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

class FavoriteManagerTest : public ::testing::Test {
protected:
    TestRuntime t;
    engine::Engine& Engine() { return t.Engine(); }
    std::string Stored() { return t.runtime->GetPreferences().GetString(std::string(FavoriteManager::PrefsKey), "<none>"); }

    // A new process over the same data folder: the class-wide list starts empty again and the
    // scene's FavoriteManager loads the stored one when it is created.
    void Restart() {
        engine::RuntimeOptions options = t.runtime->Options();
        t.runtime.reset();
        FavoriteManager::likedMods.clear();
        t.runtime = std::make_unique<engine::Runtime>(options);
        t.runtime->GetEngine().GetLog().AddSink(t.capture);
        Engine().CreateObject("Scripts").AddComponent<FavoriteManager>();
    }

    void SetUp() override { FavoriteManager::likedMods.clear(); }
    void TearDown() override { FavoriteManager::likedMods.clear(); }
};

TEST_F(FavoriteManagerTest, LikesInTwoCategoriesSurviveARestartWithTheirRatingAndFlag) {
    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars", 1, false));
    FavoriteManager::AddToFavorite(Engine(), LikeData(0, "Maps", 2, true));
    Restart();
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{5, "Cars", 1, false}, {0, "Maps", 2, true}}));
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(5, "Cars", 0, true)));
    EXPECT_FALSE(FavoriteManager::IsLiked(LikeData(5, "cars", 1, false)));
}

TEST_F(FavoriteManagerTest, StoredValueIsACompactArrayWithTheFourKeysInOrder) {
    FavoriteManager::SaveLikes(Engine());
    EXPECT_EQ(Stored(), "[]");

    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars \"V8\"", 2, true));
    FavoriteManager::likedMods.emplace_back(-1, std::nullopt, 0, false);
    FavoriteManager::SaveLikes(Engine());
    EXPECT_EQ(Stored(),
              R"([{"IndexQuill741":5,"CategoryQuill741":"Cars \"V8\"","RatingQuill741":2,"IsNewQuill741":true},)"
              R"({"IndexQuill741":-1,"CategoryQuill741":null,"RatingQuill741":0,"IsNewQuill741":false}])");

    // Reading matches members by key, whatever their order, and gives back what was written.
    EXPECT_EQ(FavoriteManager::Parse(Stored()), FavoriteManager::likedMods);
    EXPECT_EQ(FavoriteManager::Parse(R"([{"IsNewQuill741":true,"RatingQuill741":1,"CategoryQuill741":"A","IndexQuill741":3}])"),
              (std::vector<LikeData>{{3, "A", 1, true}}));
}

TEST_F(FavoriteManagerTest, AddAndRemoveLogTheRecordAndRewriteTheValue) {
    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars", 1, false));
    EXPECT_TRUE(t.capture->Contains("add Cars 5"));
    FavoriteManager::RemoveFromFavorite(Engine(), LikeData(5, "Cars", 2, true));
    EXPECT_TRUE(t.capture->Contains("remove: Cars 5"));
    EXPECT_EQ(Stored(), "[]");

    // Removing what is not there still rewrites the stored value.
    t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), "stale");
    FavoriteManager::RemoveFromFavorite(Engine(), LikeData(9, "Nope", 0, false));
    EXPECT_EQ(Stored(), "[]");
}

TEST_F(FavoriteManagerTest, TwoRecordsOfOneEntryCountAsOneAndOneRemoveTakesOnlyTheFirst) {
    FavoriteManager::AddToFavorite(Engine(), LikeData(2, "", 0, false));
    FavoriteManager::AddToFavorite(Engine(), LikeData(2, "", 2, true));
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(2, "", 1, false)));
    EXPECT_FALSE(FavoriteManager::IsLiked(LikeData(2, std::nullopt, 1, false)));

    FavoriteManager::RemoveFromFavorite(Engine(), LikeData(2, "", 1, false));
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{2, "", 2, true}}));
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(2, "", 1, false)));
    EXPECT_TRUE(t.capture->Contains("remove:  2"));
}

TEST_F(FavoriteManagerTest, NothingOrAnEmptyArrayStoredLoadsAsExpected) {
    FavoriteManager::likedMods.emplace_back(1, "Kept", 0, false);
    FavoriteManager::LoadLikes(Engine());  // nothing stored: unchanged
    EXPECT_EQ(FavoriteManager::likedMods.size(), 1u);
    t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), "");
    FavoriteManager::LoadLikes(Engine());  // empty string: unchanged
    EXPECT_EQ(FavoriteManager::likedMods.size(), 1u);
    t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), "[]");
    FavoriteManager::LoadLikes(Engine());
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
}

TEST_F(FavoriteManagerTest, UnreadableStoredValueLogsOneErrorAndKeepsTheList) {
    for (const char* stored : {"{oops", "{}", "[1]", R"([{"IndexQuill741":"3"}])", R"([{"IndexQuill741":2.5}])",
                               R"([{"RatingQuill741":4294967296}])", R"([{"CategoryQuill741":7}])",
                               R"([{"IsNewQuill741":1}])"}) {
        SCOPED_TRACE(stored);
        FavoriteManager::likedMods = {LikeData(1, "Kept", 0, false)};
        t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), stored);
        t.capture->Clear();
        FavoriteManager::LoadLikes(Engine());
        EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{1, "Kept", 0, false}}));
        auto errors = t.capture->Texts(engine::LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("LikeListBrant741"), std::string::npos);
    }
}
