#pragma once

#include <string>
#include <utility>

#include "engine/core/Math.h"

// One row of a ContentSizeFixer's table: a content size for one language.
class L2SizeFixer {
public:
    L2SizeFixer() = default;
    L2SizeFixer(std::string languageName, engine::Vec2 l2CustomSize)
        : _languageName(std::move(languageName)), _l2CustomSize(l2CustomSize) {}

    const std::string& LanguageName() const { return _languageName; }
    engine::Vec2 L2CustomSize() const { return _l2CustomSize; }

private:
    std::string _languageName;
    engine::Vec2 _l2CustomSize;
};
