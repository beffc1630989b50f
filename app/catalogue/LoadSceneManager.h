#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Scene.h"

// The loading scene's manager: begins loading the main scene at once and lets it replace the
// loading scene when the loading scene's own content says so.
class LoadSceneManager : public engine::Behaviour {
public:
    // Build index of the scene to load (scene).
    int loadedScreenIndex = 1;

    void Start() override;
    // Begins loading the next scene in the background with its activation held back.
    void LoadAppScene();
    // Lets the loaded scene activate: at once if it has loaded, else the moment it has.
    void AllowLoadTrigger();

    engine::SceneLoad* LoadOperation() const { return asyncOprtn; }

private:
    engine::SceneLoad* asyncOprtn = nullptr;
};
