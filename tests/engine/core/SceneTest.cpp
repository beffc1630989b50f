/*
 * Tests scene loading and switching on a manual clock. Two scenes are registered with builder
 * functions, and the tests load them at once or over several frames, then look at the active scene
 * and the objects found.
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "tests/engine/core/Recorder.h"

using namespace engine;
using engine::test::Recorder;

class SceneTest : public ::testing::Test {
protected:
    std::vector<std::string> steps;
    // A background load takes three frames here. `steps` stands above the engine because the
    // scenes' recorders refer to it.
    Engine engine{EngineOptions{.clock = ClockKind::Manual, .sceneLoadFrames = 3}};
    void SetUp() override {
        engine.AddScene(0, "Loading",
                        [&](Scene& s) { s.CreateRoot("Spinner").AddComponent<Recorder>(steps, "spinner"); });
        engine.AddScene(1, "Main", [&](Scene& s) { s.CreateRoot("Managers").AddComponent<Recorder>(steps, "main"); });
    }
};

// Activation is off until asked for: ten frames finish the load, yet the old scene stays. One
// frame after permission the scenes change and the old one's objects are gone.
TEST_F(SceneTest, HeldBackLoadActivatesOnlyWhenAllowed) {
    engine.LoadScene(0);
    SceneLoad& load = engine.LoadSceneAsync(1);
    engine.StepFrames(10);
    EXPECT_TRUE(load.IsLoaded());
    EXPECT_FALSE(load.IsDone());
    EXPECT_EQ(engine.ActiveScene()->Name(), "Loading");
    load.allowSceneActivation = true;
    engine.StepFrames(1);
    EXPECT_TRUE(load.IsDone());
    EXPECT_EQ(engine.ActiveScene()->Name(), "Main");
    EXPECT_EQ(engine.Find("Spinner"), nullptr);
}

// After two of the three frames the old scene is still active; the third finishes and activates.
TEST_F(SceneTest, ActivationAllowedWhileLoadingHappensTheMomentLoadingFinishes) {
    engine.LoadScene(0);
    SceneLoad& load = engine.LoadSceneAsync(1);
    load.allowSceneActivation = true;
    engine.StepFrames(2);
    EXPECT_EQ(engine.ActiveScene()->Name(), "Loading");
    engine.StepFrames(1);
    EXPECT_EQ(engine.ActiveScene()->Name(), "Main");
    // Its behaviours were created on activation and started in the same frame.
    EXPECT_EQ(steps.back(), "main.start");
}

TEST_F(SceneTest, SurvivingObjectsAreKeptAcrossSceneChanges) {
    engine.LoadScene(0);
    Object& ads = engine.CreateObject("Ads");
    ads.DontDestroyOnLoad();
    engine.LoadScene(1);
    engine.StepFrames(1);
    // The address is compared to show that the object itself was kept and not rebuilt.
    EXPECT_EQ(engine.Find("Ads"), &ads);
    EXPECT_EQ(engine.Find("Spinner"), nullptr);
    EXPECT_NE(engine.Find("Managers"), nullptr);
}
