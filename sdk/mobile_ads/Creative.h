#pragma once

#include <string>

#include "engine/gfx/TextureRef.h"

namespace mobile_ads {

// What a network fills an ad with: the texts of its creative and its icon.
struct Creative {
    std::string id;
    std::string headline;
    std::string body;
    std::string callToAction;
    engine::gfx::TextureRef icon;
};

}  // namespace mobile_ads
