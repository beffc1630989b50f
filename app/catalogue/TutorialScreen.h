#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Prefab.h"
#include "engine/core/Weak.h"

class GuideParagraph;
namespace engine {
class Object;
}
namespace engine::ui {
class ScrollRect;
class Text;
}  // namespace engine::ui

// The guides screen: the guides document's title over its paragraphs, an empty paragraph
// standing for the downloads folder path. Filled once, at its first showing; every showing
// scrolls it to the top.
class TutorialScreen : public engine::Behaviour {
public:
    engine::Weak<engine::ui::ScrollRect> scrollRect;
    // Stacks its children in order; the scene's last child stays, the paragraphs follow it.
    engine::Weak<engine::Object> textsParent;
    engine::Weak<engine::ui::Text> titleText;
    engine::Prefab<GuideParagraph> regularTextTemplate;

    // The shown step: scrolls to the top.
    void OnEnable() override;
    // The start step: builds the paragraphs from the main manager's guides.
    void Start() override;
};
