#include "app/catalogue/LoadSceneManager.h"

#include "app/catalogue/DropboxHelper.h"
#include "engine/core/Engine.h"

void LoadSceneManager::Start() {
    LoadAppScene();
    // The token request runs while the main scene loads and starts; its catalogue download
    // takes the token from it.
    DropboxHelper::BeginInitialize(GetEngine());
}

void LoadSceneManager::LoadAppScene() {
    asyncOprtn = &GetEngine().LoadSceneAsync(loadedScreenIndex);
    asyncOprtn->allowSceneActivation = false;
}

void LoadSceneManager::AllowLoadTrigger() {
    if (asyncOprtn) asyncOprtn->allowSceneActivation = true;
}
