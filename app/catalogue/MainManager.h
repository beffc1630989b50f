#pragma once

#include <optional>

#include "app/catalogue/GuidesModel.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

class LoadsCardManager;
class HomeScreenManager;

// The main scene's app-wide access point: card views, tabs, the home screen, the detail screen
// and the guides screen reach the picture loader, the home screen and the guides through it.
class MainManager : public engine::Behaviour {
public:
    // The app-wide instance; empty until a manager claims it, and again once it is destroyed.
    static MainManager* MainInstance();

    // Sum of entry counts added by CoutingTotalMods.
    int TotalMods = 0;

    LoadsCardManager* PictureLoadManager() const;
    void SetPictureLoadManager(LoadsCardManager* manager);
    // The home screen sits above this room: these two are defined beside HomeScreenManager,
    // where it is a complete type (app/home/HomeScreenManager.cpp).
    HomeScreenManager* HomeManager() const;
    void SetHomeManager(HomeScreenManager* manager);
    const std::optional<GuidesModel>& ParsedGuidesModel() const { return _parsedGuidesModel; }

    void OnCreate() override;
    void Start() override;
    // Reads and parses the guides document of the installation folder. Throws
    // std::runtime_error naming the file and the reason.
    void Init();
    // Adds the number of entries of every category of the local catalogue file to TotalMods.
    void CoutingTotalMods();

private:
    engine::Weak<LoadsCardManager> _cardLoadManager;
    engine::Weak<HomeScreenManager> _homeSNManager;
    std::optional<GuidesModel> _parsedGuidesModel;
    static engine::Weak<MainManager> _mainInstance;
};
