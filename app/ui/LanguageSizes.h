#pragma once

#include <string>

// One row of a TextSizeFixer's table: the auto-size font range for one language, named as the
// engine names the device language ("Arabic", "English", ...; letter case counts).
struct LanguageSizes {
    std::string languageTarget;
    float minSize = 0;
    float maxSize = 0;

    const std::string& Language() const { return languageTarget; }
    float MinSize() const { return minSize; }
    float MaxSize() const { return maxSize; }
};
