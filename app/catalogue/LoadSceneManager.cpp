#include "app/catalogue/LoadSceneManager.h"

#include "engine/core/Engine.h"

void LoadSceneManager::Start() { LoadAppScene(); }

void LoadSceneManager::LoadAppScene() {
    asyncOprtn = &GetEngine().LoadSceneAsync(loadedScreenIndex);
    asyncOprtn->allowSceneActivation = false;
}

void LoadSceneManager::AllowLoadTrigger() {
    if (asyncOprtn) asyncOprtn->allowSceneActivation = true;
}
