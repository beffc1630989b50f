/*
 * Exercises the list of liked mods: adding, removing and looking up records, the JSON text they
 * are stored as in the preferences, and how a record finds its mod once the catalogue has changed.
 * The list is static and outlives any one runtime, while the stored text is reached through the
 * runtime's preferences. The tests therefore compare the two, and pass through a restart where
 * they must show that a record came back from storage and not from memory.
 */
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
    // The fallback text tells a key that was never written apart from a stored empty string or an
    // empty array.
    std::string Stored() {
        return t.runtime->GetPreferences().GetString(std::string(FavoriteManager::PrefsKey), "<none>");
    }

    // A new process over the same data folder: the class-wide list starts empty again and the
    // scene's FavoriteManager loads the stored one when it is created.
    void Restart() {
        // Copied out first, because the next line destroys the runtime that hands them out.
        engine::RuntimeOptions options = t.runtime->Options();
        // Assigning the new runtime directly would build it while the old one still lived; the
        // reset keeps the two from overlapping on one data folder.
        t.runtime.reset();
        // Without this the records would still be in memory, and a restart would seem to work even
        // if nothing had been stored.
        FavoriteManager::likedMods.clear();
        t.runtime = std::make_unique<engine::Runtime>(options);
        // The log belongs to the new engine, so the capture has to be attached again to see what
        // is logged from here on.
        t.runtime->GetEngine().GetLog().AddSink(t.capture);
        Engine().CreateObject("Scripts").AddComponent<FavoriteManager>();
    }

    // Cleared on both sides of a test, since a static list would carry its records into the next
    // test of the same process.
    void SetUp() override { FavoriteManager::likedMods.clear(); }
    void TearDown() override { FavoriteManager::likedMods.clear(); }
};

TEST_F(FavoriteManagerTest, LikesInTwoCategoriesSurviveARestartWithTheirRatingAndFlag) {
    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars", 1, false));
    FavoriteManager::AddToFavorite(Engine(), LikeData(0, "Maps", 2, true));
    Restart();
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{5, "Cars", 1, false}, {0, "Maps", 2, true}}));
    // Only index and category identify a record here: rating 0 and flag true still match the
    // stored 1 and false. The category is compared with case.
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(5, "Cars", 0, true)));
    EXPECT_FALSE(FavoriteManager::IsLiked(LikeData(5, "cars", 1, false)));
}

TEST_F(FavoriteManagerTest, StoredValueIsACompactArrayWithTheFourKeysInOrder) {
    FavoriteManager::SaveLikes(Engine());
    EXPECT_EQ(Stored(), "[]");

    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars \"V8\"", 2, true));
    // Put into the list directly, so nothing is stored until the explicit save below. It covers a
    // negative index and an absent category, which is written as null and not as an empty string.
    FavoriteManager::likedMods.emplace_back(-1, std::nullopt, 0, false);
    FavoriteManager::SaveLikes(Engine());
    EXPECT_EQ(Stored(),
              R"([{"IndexQuill741":5,"CategoryQuill741":"Cars \"V8\"","RatingQuill741":2,"IsNewQuill741":true},)"
              R"({"IndexQuill741":-1,"CategoryQuill741":null,"RatingQuill741":0,"IsNewQuill741":false}])");

    // Reading matches members by key, whatever their order, and gives back what was written.
    EXPECT_EQ(FavoriteManager::Parse(Stored()), FavoriteManager::likedMods);
    EXPECT_EQ(FavoriteManager::Parse(
                  R"([{"IsNewQuill741":true,"RatingQuill741":1,"CategoryQuill741":"A","IndexQuill741":3}])"),
              (std::vector<LikeData>{{3, "A", 1, true}}));
}

TEST_F(FavoriteManagerTest, AddAndRemoveLogTheRecordAndRewriteTheValue) {
    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars", 1, false));
    EXPECT_TRUE(t.capture->Contains("add Cars 5"));
    // The rating and flag differ from those added, yet the record goes, as removal matches by
    // index and category too.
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
    // Adding does not look for duplicates: both records are now in the list, told apart only by
    // rating and flag.
    FavoriteManager::AddToFavorite(Engine(), LikeData(2, "", 2, true));
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(2, "", 1, false)));
    // An empty category and an absent one are different values.
    EXPECT_FALSE(FavoriteManager::IsLiked(LikeData(2, std::nullopt, 1, false)));

    FavoriteManager::RemoveFromFavorite(Engine(), LikeData(2, "", 1, false));
    EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{2, "", 2, true}}));
    EXPECT_TRUE(FavoriteManager::IsLiked(LikeData(2, "", 1, false)));
    // Two spaces, because the empty category stands between the separators.
    EXPECT_TRUE(t.capture->Contains("remove:  2"));
}

TEST_F(FavoriteManagerTest, NothingOrAnEmptyArrayStoredLoadsAsExpected) {
    // A record that is in no stored value, so that an unchanged list can be told from one that was
    // replaced.
    FavoriteManager::likedMods.emplace_back(1, "Kept", 0, false);
    FavoriteManager::LoadLikes(Engine());  // nothing stored: unchanged
    EXPECT_EQ(FavoriteManager::likedMods.size(), 1u);
    t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), "");
    FavoriteManager::LoadLikes(Engine());  // empty string: unchanged
    EXPECT_EQ(FavoriteManager::likedMods.size(), 1u);
    // Unlike the empty string, this is a readable value, so it replaces the list with an empty
    // one.
    t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), "[]");
    FavoriteManager::LoadLikes(Engine());
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
}

TEST_F(FavoriteManagerTest, UnreadableStoredValueLogsOneErrorAndKeepsTheList) {
    // Broken JSON, a wrong outer type, a wrong element type, then members of the wrong type or
    // range; 4294967296 is 2^32, one more than 32 bits can hold. One bad member rejects the whole
    // value.
    for (const char* stored :
         {"{oops", "{}", "[1]", R"([{"IndexQuill741":"3"}])", R"([{"IndexQuill741":2.5}])",
          R"([{"RatingQuill741":4294967296}])", R"([{"CategoryQuill741":7}])", R"([{"IsNewQuill741":1}])"}) {
        SCOPED_TRACE(stored);
        FavoriteManager::likedMods = {LikeData(1, "Kept", 0, false)};
        t.runtime->GetPreferences().SetString(std::string(FavoriteManager::PrefsKey), stored);
        // Drops the messages of the previous case, so that the count below is of this load alone.
        t.capture->Clear();
        FavoriteManager::LoadLikes(Engine());
        EXPECT_EQ(FavoriteManager::likedMods, (std::vector<LikeData>{{1, "Kept", 0, false}}));
        auto errors = t.capture->Texts(engine::LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("LikeListBrant741"), std::string::npos);
    }
}

TEST_F(FavoriteManagerTest, TheFilePathIsAFifthMemberAndOldOrMistypedRecordsReadWithoutIt) {
    // The fifth key is written only for a record that has a path; the second record keeps the
    // four-key form.
    FavoriteManager::AddToFavorite(Engine(), LikeData(5, "Cars", 1, false, "mods/red.zip"));
    FavoriteManager::AddToFavorite(Engine(), LikeData(0, "Maps", 2, true));
    EXPECT_EQ(Stored(), R"([{"IndexQuill741":5,"CategoryQuill741":"Cars","RatingQuill741":1,"IsNewQuill741":false,)"
                        R"("FilePathQuill741":"mods/red.zip"},)"
                        R"({"IndexQuill741":0,"CategoryQuill741":"Maps","RatingQuill741":2,"IsNewQuill741":true}])");
    Restart();
    EXPECT_EQ(FavoriteManager::likedMods,
              (std::vector<LikeData>{{5, "Cars", 1, false, "mods/red.zip"}, {0, "Maps", 2, true}}));

    std::vector<std::string> warnings;
    const auto likes = FavoriteManager::Parse(
        R"([{"IndexQuill741":1,"CategoryQuill741":"Cars","RatingQuill741":0,"IsNewQuill741":false,"FilePathQuill741":7},)"
        R"({"IndexQuill741":2,"CategoryQuill741":"Cars","RatingQuill741":0,"IsNewQuill741":false,"FilePathQuill741":null}])",
        &warnings);
    EXPECT_EQ(likes, (std::vector<LikeData>{{1, "Cars", 0, false}, {2, "Cars", 0, false}}));
    // Only the number draws a warning; a null path counts as absent. Neither costs the record,
    // whereas a mistyped value under the other keys fails the whole load.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("favourite 0: \"FilePathQuill741\" is not a string"), std::string::npos);
}

TEST_F(FavoriteManagerTest, ARecordWithAPathFollowsItsModAndOneWithoutKeepsNamingThePair) {
    // "red" stood at 0 of Cars when liked; two mods were inserted above it since, and "gone"
    // left; "blue" moved to Boats.
    const auto catalogue = JsonImgStruct::Content::Parse(
        R"({"elkoh6f": {"Cars": [{"4mt5": "new1"}, {"4mt5": "new2"}, {"4mt5": "red"}, {}],)"
        R"( "Boats": [{"4mt5": "sail"}, {"4mt5": "blue"}]}})");
    struct Case {
        const char* label;
        LikeData like;
        std::string category;  // empty: nowhere
        int index;
    };
    // A path is searched for in all categories and outranks the pair: "red", liked at 0, is found
    // at Cars 2 even under the unknown category "Autos". If the path is nowhere, the pair is no
    // fallback: "gone" at 3 has no place although Cars has positions 0 to 3. Without a path the
    // pair must exist, so index 4 fails.
    const std::vector<Case> cases = {
        {"moved down", {0, "Cars", 2, true, "red"}, "Cars", 2},
        {"still in place", {1, "Cars", 2, true, "new2"}, "Cars", 1},
        {"left the catalogue", {3, "Cars", 1, false, "gone"}, "", -1},
        {"no path names the pair", {0, "Cars", 2, true}, "Cars", 0},
        {"no path past the end", {4, "Cars", 2, true}, "", -1},
        {"moved to another category", {3, "Cars", 1, false, "blue"}, "Boats", 1},
        {"its category renamed", {2, "Autos", 1, false, "red"}, "Cars", 2},
        {"no path, category gone", {0, "Autos", 2, true}, "", -1},
        {"no category", {0, std::nullopt, 2, true}, "", -1},
    };
    for (const Case& c : cases) {
        const FavoriteManager::Place place = FavoriteManager::CurrentPlace(c.like, catalogue);
        EXPECT_EQ(place ? *place.category : "", c.category) << c.label;
        // The -1 of the cases without a place is never compared; the empty category above already
        // decides them.
        if (place) EXPECT_EQ(place.index, c.index) << c.label;
    }

    // The heart of the card where "red" stands now shows it liked; the card at its old place not.
    FavoriteManager::likedMods = {cases[0].like};
    EXPECT_TRUE(FavoriteManager::IsLiked(FavoriteManager::RecordFor("Cars", 2, 1, false, &catalogue)));
    // The pair equals that of the liked record, Cars 0, but "new1" stands there now, and two
    // differing paths do not match.
    EXPECT_FALSE(FavoriteManager::IsLiked(FavoriteManager::RecordFor("Cars", 0, 2, true, &catalogue)));
    // So does the card of a mod that moved to another category.
    FavoriteManager::likedMods = {cases[5].like};
    EXPECT_TRUE(FavoriteManager::IsLiked(FavoriteManager::RecordFor("Boats", 1, 1, false, &catalogue)));
    EXPECT_FALSE(FavoriteManager::IsLiked(FavoriteManager::RecordFor("Boats", 0, 1, false, &catalogue)));
    // A record without a path still matches by its pair, whatever stands there.
    FavoriteManager::likedMods = {cases[3].like};
    EXPECT_TRUE(FavoriteManager::IsLiked(FavoriteManager::RecordFor("Cars", 0, 2, true, &catalogue)));
    // Removing from the card where the mod stands now removes the record liked elsewhere.
    FavoriteManager::likedMods = {cases[5].like};
    // The liked record says Cars 3 and the card says Boats 1; the shared path "blue" is what joins
    // them.
    FavoriteManager::RemoveFromFavorite(Engine(), FavoriteManager::RecordFor("Boats", 1, 1, false, &catalogue));
    EXPECT_TRUE(FavoriteManager::likedMods.empty());
}
