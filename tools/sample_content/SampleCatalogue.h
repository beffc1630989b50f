#pragma once

#include "tools/sample_content/Canvas.h"

#include <string>
#include <vector>

namespace tools::sample_content {

struct SampleEntry {
    std::string name;
    std::string description;
    std::string slug;  // ASCII, unique over the whole catalogue: it names the mod file
};

struct SampleCategory {
    std::string name;
    std::string slug;
    Rgba colour;
    std::vector<SampleEntry> entries;
};

// The sample catalogue's categories in the order the document lists them.
const std::vector<SampleCategory>& SampleCategories();

}  // namespace tools::sample_content
