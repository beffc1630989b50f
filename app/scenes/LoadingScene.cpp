#include "app/scenes/LoadingScene.h"

#include "app/catalogue/LoadSceneManager.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"

namespace {

// The loading scene's short intro: when it has played, the main scene may replace the
// loading scene (as soon as it has loaded).
class LoadingIntro : public engine::Behaviour {
public:
    double introSeconds = 0.6;
    engine::Weak<LoadSceneManager> manager;
    void Start() override {
        Invoke([this] {
            if (manager) manager->AllowLoadTrigger();
        }, introSeconds);
    }
};

}  // namespace

void BuildLoadingScene(engine::Scene& scene) {
    engine::Object& root = scene.CreateRoot("Loading");
    auto& manager = root.AddComponent<LoadSceneManager>();
    manager.loadedScreenIndex = MainSceneIndex;
    root.AddComponent<LoadingIntro>().manager = &manager;
}
