/*
 * Start fills the screen from the guides model that the main manager holds at that moment, and
 * does nothing at all when there is none. The first string becomes the title and each later one a
 * paragraph under textsParent.
 */
#include "app/catalogue/TutorialScreen.h"

#include <stdexcept>

#include "app/catalogue/GuideParagraph.h"
#include "app/catalogue/MainManager.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

void TutorialScreen::OnEnable() {
    if (scrollRect) scrollRect->SetVerticalNormalizedPosition(1);
}

void TutorialScreen::Start() {
    MainManager* main = MainManager::MainInstance();
    if (!main || !main->ParsedGuidesModel()) return;
    const GuidesModel& model = *main->ParsedGuidesModel();

    if (!textsParent) throw std::runtime_error("TutorialScreen: textsParent is not set");
    std::vector<engine::Object*> children = textsParent->Children();
    // Writing i + 1 keeps the test right for an empty list, where size() - 1 would wrap around. Of
    // three children, 0 and 1 go and 2 stays.
    for (size_t i = 0; i + 1 < children.size(); ++i) GetEngine().Destroy(*children[i]);

    if (!model.Guides || model.Guides->empty()) return;
    const std::vector<std::string>& guides = *model.Guides;
    if (!titleText) throw std::runtime_error("TutorialScreen: titleText is not set");
    titleText->SetText(guides[0]);

    for (size_t i = 1; i < guides.size(); ++i) {
        GuideParagraph& paragraph = regularTextTemplate.Instantiate(*textsParent);
        // A copy, because the model is const here and the text may be replaced and is then moved
        // away.
        std::string text = guides[i];
        if (text.empty()) text = GetEngine().GetService<engine::Paths>().dataDir + "/Downloads/";
        paragraph.SetText(std::move(text));
    }
}
