#include "app/scenes/AppScenes.h"

#include "app/scenes/DemoScene.h"
#include "app/scenes/LoadingScene.h"
#include "app/scenes/MainScene.h"
#include "engine/runtime/Runtime.h"

void RegisterAppScenes(engine::Runtime& runtime) {
    // The app starts with the loading scene, the lowest index, which hands over to the main scene.
    runtime.AddScene(LoadingSceneIndex, "loading", BuildLoadingScene);
    runtime.AddScene(MainSceneIndex, "main", BuildMainScene);
    runtime.AddScene(DemoSceneIndex, "demo", BuildDemoScene);
}
