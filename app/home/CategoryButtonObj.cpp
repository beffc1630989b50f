/*
 * Connects a tab's button to the home screen: Start registers the press handler and shows the
 * name, and a press opens the favourites or the named category, then registers an action with
 * ShowAdsEveryXActions.
 */
#include "app/home/CategoryButtonObj.h"

#include <stdexcept>

#include "app/ads/ShowAdsEveryXActions.h"
#include "app/catalogue/MainManager.h"
#include "app/home/HomeScreenManager.h"
#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

void CategoryButtonObj::Start() {
    if (_catButton)
        _catButton->onClick.AddListener(
            *this, [this] { engine::RunGuarded(GetLog(), &GetObject(), [this] { OpenThisCategoryButton(); }); });
    ShowName();
}

void CategoryButtonObj::ShowName() {
    if (_catLabel) _catLabel->SetText(_categoryName);
}

void CategoryButtonObj::OpenThisCategoryButton() {
    MainManager* main = MainManager::MainInstance();
    HomeScreenManager* home = main ? main->HomeManager() : nullptr;
    if (!home) throw std::runtime_error("The tab \"" + _categoryName + "\" has no home screen to open it in");
    if (IsFavorite)
        home->OpenFavorite(*this);
    else
        home->OpenCategoryScrll(*this);
    // Reached only once the home screen call has returned; a throw above skips it.
    ShowAdsEveryXActions::RegisterAction(GetEngine());
}
