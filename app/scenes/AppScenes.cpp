#include "app/scenes/AppScenes.h"

#include "app/scenes/DemoScene.h"
#include "engine/runtime/Runtime.h"

void RegisterAppScenes(engine::Runtime& runtime) { runtime.AddScene(DemoSceneIndex, "demo", BuildDemoScene); }
