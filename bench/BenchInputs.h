#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/PictureGenerator.h"

class BenchWorkspace;

// The generated inputs, made the first time a benchmark asks for them, so that a filtered run
// generates only what it measures.
class BenchInputs {
public:
    explicit BenchInputs(BenchWorkspace& workspace);

    // A local catalogue file of `entries` entries over eight categories.
    const std::filesystem::path& Catalogue(int entries);

    // The bytes of one generated picture (PictureGenerator), made once.
    const std::vector<std::uint8_t>& Picture(PictureGenerator::Kind kind);

    BenchWorkspace& Workspace() { return _workspace; }

private:
    BenchWorkspace& _workspace;
    std::map<int, std::filesystem::path> _catalogues;
    std::map<std::string, std::vector<std::uint8_t>> _pictures;
};
