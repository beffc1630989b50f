#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Task.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}

// Downloads the catalogue at every start of the main scene into the local catalogue file, then
// announces it and shows the main UI. While it works the loading indicator shows.
//
// When the token or the catalogue cannot be had, it retries with a growing delay (1 s doubling
// to 30 s, with jitter). If a catalogue from an earlier run is on the device, the main UI shows
// with it after the first failure, with `offlineNotice` shown, and the retries go on; a later
// download replaces the file, which takes effect at the next start of the main scene, because
// the home screen and the picture loader read the catalogue once when they start.
class JsonDropBoxDownload : public engine::Behaviour {
public:
    // The catalogue-received event: raised after each write of the local catalogue file.
    static engine::Event& gotJsonEvent();

    engine::Weak<engine::Object> allUIObj;
    engine::Weak<engine::Object> ScriptsObj;
    // Path of the catalogue in the storage account, without a leading "/"; the setting
    // CataloguePath (MODSHELF_CATALOGUE_PATH) replaces the scene's value.
    std::string _dropboxJsonPath = "catalogue/mods.json";
    engine::Weak<engine::Object> loadIcon;
    // Shown while the main UI runs on a catalogue that could not be updated.
    engine::Weak<engine::Object> offlineNotice;

    double firstRetryDelay = 1.0;
    double maxRetryDelay = 30.0;

    void Start() override;
    engine::Routine DownloadJson();

    // What the last attempt ended with, for the notice and for tests.
    bool ShowingEarlierCatalogue() const { return _showingEarlier; }
    bool Downloaded() const { return _downloaded; }

private:
    engine::Task<> StartAsync();
    engine::Task<bool> EnsureToken();
    void ShowMainUi();
    bool _initialized = false;
    bool _showingEarlier = false;
    bool _downloaded = false;
};
