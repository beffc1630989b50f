#pragma once

#include <string>

class DownloadsScreen;
class ItemScreen;
class TutorialScreen;
class ToastView;
namespace engine {
class Object;
}

// The screens that open over the home screen: the item screen, the guides screen and the
// settings tab, the toast, and the two controls of the main UI that show the guides and the
// settings. Built under the main UI (an object stretched over the main canvas) after the home
// screen's own content, so that they draw above it.
struct DetailScreens {
    ItemScreen* itemScreen = nullptr;
    TutorialScreen* tutorialScreen = nullptr;
    engine::Object* guidesScreen = nullptr;
    engine::Object* settingsTab = nullptr;
    ToastView* toast = nullptr;
    engine::Object* guidesButton = nullptr;
    engine::Object* settingsButton = nullptr;
    DownloadsScreen* downloadsScreen = nullptr;
    engine::Object* downloadsButton = nullptr;
};

// Builds every screen above. `menuParent` holds the controls (the downloads, guides and
// settings buttons, 88 units square each, in that order, after what it holds already); without
// one they sit at the top right of `mainUi`. On the desktop the plug-in's toasts show in the toast.
DetailScreens BuildDetailScreens(engine::Object& mainUi, engine::Object* menuParent = nullptr);

// The pieces, for tests and other scenes.
ItemScreen& BuildItemScreen(engine::Object& parent);
TutorialScreen& BuildGuidesScreen(engine::Object& parent);
engine::Object& BuildSettingsTab(engine::Object& parent);
ToastView& BuildToast(engine::Object& parent);
DownloadsScreen& BuildDownloadsScreen(engine::Object& parent);
