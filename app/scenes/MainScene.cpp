#include "app/scenes/MainScene.h"

#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/MainManager.h"
#include "app/scenes/AdsSetup.h"
#include "engine/core/Object.h"
#include "engine/core/Scene.h"

void BuildMainScene(engine::Scene& scene) {
    engine::Object& main = scene.CreateRoot("Main");
    main.AddComponent<MainManager>();

    engine::Object& loadIcon = scene.CreateRoot("LoadIcon");
    engine::Object& allUi = scene.CreateRoot("AllUI");
    engine::Object& scripts = scene.CreateRoot("Scripts");
    engine::Object& notice = allUi.CreateChild("OfflineNotice");
    // At scene start the indicator shows and the main UI and the managers wait for the catalogue.
    allUi.SetActive(false);
    scripts.SetActive(false);
    notice.SetActive(false);

    auto& download = main.AddComponent<JsonDropBoxDownload>();
    download.loadIcon = &loadIcon;
    download.allUIObj = &allUi;
    download.ScriptsObj = &scripts;
    download.offlineNotice = &notice;

    SetUpAds(scene);
}
