/*
 * Start() ties the button's click to Open(), which reads the link at that moment, so SetLink()
 * still takes effect after Start().
 */
#include "app/ui/OpenLink.h"

#include "app/ui/RequiredComponent.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/platform/OpenUrl.h"
#include "engine/ui/Button.h"

void OpenLink::Start() {
    auto& button = RequireComponent<engine::ui::Button>(GetObject());
    button.onClick.AddListener(*this, [this] { Open(); });
}

void OpenLink::Open() {
    engine::RunGuarded(GetLog(), &GetObject(), [this] { engine::OpenUrl(GetEngine(), _link); });
}
