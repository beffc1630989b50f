/*
 * Runs the start of the app from the loading scene to the main scene and checks what the main
 * manager does with the guides file and the local catalogue. The fixture registers both scenes but
 * loads neither, so a test first writes the files it needs and then loads a scene. Results are
 * read from the manager's static instance, the captured log and the preferences.
 */
#include <gtest/gtest.h>

#include "app/catalogue/LoadSceneManager.h"
#include "app/catalogue/MainManager.h"
#include "app/scenes/LoadingScene.h"
#include "app/scenes/MainScene.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

namespace {

// One of the four texts is empty and still counts, so the parsed list must have size 4.
const char* kGuides = R"({"texts_list": ["Where are my mods?", "Open the game.", "", "Import the file."]})";

}  // namespace

class StartupTest : public ::testing::Test {
protected:
    // Must stay above the engine reference, which is initialised from it.
    TestRuntime t;
    engine::Engine& engine = t.Engine();
    void SetUp() override {
        engine.AddScene(LoadingSceneIndex, "Loading", BuildLoadingScene);
        engine.AddScene(MainSceneIndex, "Main", BuildMainScene);
    }
    void WriteCatalogue(const std::string& text) { t.folders.WriteDataFile("QuillJsonFile", text); }
};

TEST_F(StartupTest, LoadingSceneHandsOverToTheMainSceneWhichReadsTheGuides) {
    t.folders.WriteInstallFile("Resources/guide.json", kGuides);
    engine.LoadScene(LoadingSceneIndex);
    ASSERT_TRUE(engine.RunUntil([&] { return engine.ActiveScene()->Name() == "Main"; }, 5));
    // The scene's name changes before its objects have had a frame; this step lets the manager
    // read the guides.
    engine.StepFrames(1);
    MainManager* manager = MainManager::MainInstance();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->ParsedGuidesModel());
    EXPECT_EQ(manager->ParsedGuidesModel()->Guides->size(), 4u);
    EXPECT_TRUE(t.capture->Contains("Where are my mods?"));
    EXPECT_EQ(t.runtime->GetPreferences().GetFloat("AdsCounter", 0), 8.0);
}

TEST_F(StartupTest, SecondMainManagerDestroysItsWholeObjectAndTheFirstKeepsServing) {
    engine.LoadScene(MainSceneIndex);
    MainManager* first = MainManager::MainInstance();
    engine::Object& other = engine.CreateObject("Other");
    engine::Object& bystander = other.CreateChild("Bystander");
    // Weak references can be asked after the objects are gone; the plain references above must not
    // be used once the second manager is added.
    engine::Weak<engine::Object> weakOther(other), weakBystander(bystander);
    other.AddComponent<MainManager>();
    EXPECT_FALSE(weakOther);
    EXPECT_FALSE(weakBystander);
    EXPECT_EQ(MainManager::MainInstance(), first);
}

TEST_F(StartupTest, BadGuidesFileEndsTheStartStepWithOneLineAndNoAdsCounter) {
    struct Case {
        const char* name;
        const char* text;  // null: no file
    };
    for (Case c : {Case{"missing", nullptr}, Case{"empty", ""}, Case{"not json", "{oops"},
                   Case{"wrong shape", R"({"texts_list": 5})"}}) {
        SCOPED_TRACE(c.name);
        // The cases share one install folder and one log, so the last case's file and lines go
        // first. Removing a file that is not there is no error.
        std::filesystem::remove(t.folders.install / "Resources/guide.json");
        if (c.text) t.folders.WriteInstallFile("Resources/guide.json", c.text);
        t.capture->Clear();
        engine.LoadScene(MainSceneIndex);
        engine.StepFrames(1);
        EXPECT_FALSE(MainManager::MainInstance()->ParsedGuidesModel());
        size_t guideErrors = 0;
        for (const auto& e : t.capture->Texts(engine::LogLevel::Error))
            if (e.find("guide.json") != std::string::npos) ++guideErrors;
        EXPECT_EQ(guideErrors, 1u);
        // Read without a default, the preference tells "never set" apart from a stored number.
        EXPECT_FALSE(t.runtime->GetPreferences().GetFloat("AdsCounter"));
    }
}

TEST_F(StartupTest, CountingTotalModsAddsTheWholeCountAtEachCall) {
    engine.LoadScene(MainSceneIndex);
    MainManager* manager = MainManager::MainInstance();
    manager->CoutingTotalMods();
    EXPECT_EQ(manager->TotalMods, 0);  // no local catalogue yet
    // Builds a JSON array of n equal entries, with a comma before each but the first.
    auto entries = [](int n) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"-dl": "m"})";
        return s + "]";
    };
    // The categories hold 3, 0 and 5 entries, so one count adds 8. The total is never reset
    // between calls and goes 0, 8, 16, 24.
    WriteCatalogue(R"({"elkoh6f": {"A": )" + entries(3) + R"(, "B": [], "C": )" + entries(5) + "}}");
    manager->CoutingTotalMods();
    EXPECT_EQ(manager->TotalMods, 8);
    manager->CoutingTotalMods();
    EXPECT_EQ(manager->TotalMods, 16);
    // The run keeps the catalogue it read: a file changed under it is not read again.
    WriteCatalogue("not json");
    manager->CoutingTotalMods();
    EXPECT_EQ(manager->TotalMods, 24);
}
