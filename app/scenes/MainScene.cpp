#include "app/scenes/MainScene.h"

#include "app/catalogue/MainManager.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"

void BuildMainScene(engine::Scene& scene) {
    engine::Object& managers = scene.CreateRoot("Managers");
    managers.AddComponent<MainManager>();
}
