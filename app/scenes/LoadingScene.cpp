#include "app/scenes/LoadingScene.h"

#include "app/catalogue/LoadSceneManager.h"
#include "app/scenes/Palette.h"
#include "app/scenes/SceneArt.h"
#include "app/scenes/UiKit.h"
#include "app/ui/LoadIconRotator.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

using engine::ui::FontStyle;
using engine::ui::HorizontalAlignment;

namespace {

// The loading scene holds nothing back: the main scene replaces it as soon as it has loaded.
// Its look (the mark over the spinner) stays until then.
class LoadingHandOver : public engine::Behaviour {
public:
    engine::Weak<LoadSceneManager> manager;
    void Start() override {
        if (manager) manager->AllowLoadTrigger();
    }
};

}  // namespace

void BuildLoadingScene(engine::Scene& scene) {
    engine::Object& root = scene.CreateRoot("Loading");
    engine::Engine& engine = root.GetEngine();
    auto& manager = root.AddComponent<LoadSceneManager>();
    manager.loadedScreenIndex = MainSceneIndex;
    root.AddComponent<LoadingHandOver>().manager = &manager;

    engine::Object& camera = scene.CreateRoot("Main Camera");
    camera.SetTag("MainCamera");
    camera.AddComponent<engine::ui::Camera>();

    // The app's mark over a turning spinner, the same picture the main scene's indicator
    // shows, so the hand-over between the scenes does not flicker.
    engine::Object& ui = scene.CreateRoot("LoadingUI");
    ui.AddComponent<engine::ui::Canvas>();
    UiKit::Fill(UiKit::Inset(ui, "Background", 0, 0, 0, 0), Palette::Background);
    engine::Object& mark = UiKit::Anchored(ui, "Mark", {0.5f, 0.5f}, {160, 160}, {0, 90});
    UiKit::Fill(mark, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::AppMark));
    engine::Object& spinner = UiKit::Anchored(ui, "Spinner", {0.5f, 0.5f}, {64, 64}, {0, -60});
    UiKit::Fill(spinner, {1, 1, 1, 1}).SetSprite(SceneArt::Get(engine, SceneArt::Kind::Spinner));
    spinner.AddComponent<LoadIconRotator>();
    engine::Object& name = UiKit::Anchored(ui, "Name", {0.5f, 0.5f}, {560, 48}, {0, -130});
    UiKit::Label(name, "modshelf", 34, Palette::TextPrimary, FontStyle::Bold, HorizontalAlignment::Center);
}
