#pragma once

#include <filesystem>
#include <string>

namespace tools::sample_content {

// What one generation wrote.
struct SampleSummary {
    int categories = 0;
    int entries = 0;
    int pictures = 0;
    int creatives = 0;
    std::uintmax_t bytes = 0;

    std::string ToLine(const std::filesystem::path& out) const;
};

// A generated category added to the sample catalogue right after its first one, for trying the
// app on a large listing: `entries` entries named "<Name> 1" and on, whose pictures and mod files
// cycle through 16 of each (so that 100,000 entries cost the storage 32 files).
struct LargeCategory {
    std::string name;
    int entries = 0;
};

struct SampleOptions {
    LargeCategory large;  // none when `entries` is 0
};

// Writes the sample content under `out`: storage/ (the emulator's root: the catalogue, its
// pictures and mod files) and install/Resources/ (the guides document and the house-ad
// creatives). Those two folders are replaced whole; the same bytes come out of every run.
class SampleContent {
public:
    static constexpr const char* CataloguePath = "catalogue/mods.json";

    // Throws std::runtime_error when a file cannot be written or an encoder fails.
    static SampleSummary Generate(const std::filesystem::path& out, const SampleOptions& options = {});
};

}  // namespace tools::sample_content
