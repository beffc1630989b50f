/*
 * Makes one manager reachable through a static weak reference, loads the guides document when it
 * starts, and counts catalogue entries on request. OnCreate settles which manager is the instance;
 * Start runs Init and logs its standard exceptions instead of letting them out.
 */
#include "app/catalogue/MainManager.h"

#include <filesystem>

#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/RunCatalogue.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Preferences.h"

engine::Weak<MainManager> MainManager::_mainInstance;

MainManager* MainManager::MainInstance() { return _mainInstance.Get(); }

LoadsCardManager* MainManager::PictureLoadManager() const { return _cardLoadManager.Get(); }
void MainManager::SetPictureLoadManager(LoadsCardManager* manager) { _cardLoadManager = manager; }

void MainManager::OnCreate() {
    // The first manager keeps the role: a later one asks for its own object's destruction and
    // leaves the reference alone.
    if (_mainInstance) {
        GetEngine().Destroy(GetObject());
        return;
    }
    _mainInstance = this;
}

void MainManager::Start() {
    try {
        Init();
    } catch (const std::exception& e) {
        GetLog().Error(e.what(), &GetObject());
        // Without guides the counter below is not written, and the guides model stays as it was.
        return;
    }
    GetEngine().GetService<engine::Preferences>().SetFloat("AdsCounter", 8.0);
}

void MainManager::Init() {
    std::string path = GetEngine().GetService<engine::Paths>().installDir + "/Resources/guide.json";
    std::string text = engine::ReadWholeFile(path);
    GetLog().Info(text);
    try {
        _parsedGuidesModel = GuidesModel::DeserializeObject(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

void MainManager::CoutingTotalMods() {
    RunCatalogue& catalogue = RunCatalogue::Of(GetEngine());
    if (!catalogue.Available()) return;
    const auto content = catalogue.Current();
    int total = 0;
    for (const auto& category : *content->AllData) total += static_cast<int>(category.Entries.size());
    // Adds to the running sum: two calls over the same 40 entries leave 80.
    TotalMods += total;
}
