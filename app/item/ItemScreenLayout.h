#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Weak.h"

namespace engine {
class Object;
}

// Lays the detail screen's page out for the screen it is on, above the banner: in portrait one
// column (the picture, the name with the favourite toggle, the rating, the description, then
// Download and Share over the banner); in landscape the picture with Download and Share under
// it on the left, and the name, toggle, rating, description and progress line on the right.
// It lays out again when the screen turns or the banner's height changes.
class ItemScreenLayout : public engine::Behaviour {
public:
    engine::Weak<engine::Object> picture;
    engine::Weak<engine::Object> name;
    engine::Weak<engine::Object> rating;
    engine::Weak<engine::Object> like;
    engine::Weak<engine::Object> description;
    engine::Weak<engine::Object> progress;
    engine::Weak<engine::Object> download;
    engine::Weak<engine::Object> share;

    void Start() override;
    // Follows the screen and the banner, which only other work changes.
    void Update() override;
    bool NeedsFrames() const override { return false; }
    // Lays the parts out for a page of `width` x `height` canvas units with `banner` units kept
    // free at its bottom.
    void Apply(float width, float height, float banner);

private:
    float _width = -1, _height = -1, _banner = -1;
};
