#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}
namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

// One tab of the home screen's row: shows a category name and, when pressed, asks the home
// screen to show that category, or the favourites for the favourites tab.
class CategoryButtonObj : public engine::Behaviour {
public:
    // The category's name, or "Favorites"; set by the home screen right after it makes the tab.
    std::string _categoryName;
    engine::Weak<engine::ui::Button> _catButton;
    engine::Weak<engine::ui::Text> _catLabel;
    bool IsFavorite = false;
    // The tab's rect and picture, for the scene's own use.
    engine::Weak<engine::Object> _rect;
    engine::Weak<engine::ui::Image> _image;

    // Setup: listens to the tab's button and shows the name.
    void Start() override;
    // Shows `_categoryName` on the label; the home screen calls it as it names the tab, so that
    // no frame draws the tab without its name.
    void ShowName();
    void OpenThisCategoryButton();
};
