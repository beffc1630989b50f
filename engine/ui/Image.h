#pragma once

#include <optional>

#include "engine/ui/Graphic.h"
#include "engine/ui/Sprite.h"

namespace engine::ui {

// A sprite tinted with the colour, or the plain colour when it has no sprite. A sprite whose
// texture was destroyed draws nothing.
class Image final : public Graphic {
public:
    // Rounded corners, in the object's own units; 0 draws square corners.
    float cornerRadius = 0;

    void SetSprite(Sprite sprite);
    void ClearSprite();
    const Sprite* GetSprite() const { return _sprite ? &*_sprite : nullptr; }

    float PreferredSize(int axis) override;
    void Populate(DrawContext& context, const VisibleNode& node) override;

private:
    std::optional<Sprite> _sprite;
};

}  // namespace engine::ui
