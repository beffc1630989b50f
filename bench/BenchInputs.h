#pragma once

#include <filesystem>
#include <map>
#include <string>

class BenchWorkspace;

// The generated inputs, made the first time a benchmark asks for them, so that a filtered run
// generates only what it measures.
class BenchInputs {
public:
    explicit BenchInputs(BenchWorkspace& workspace);

    // A local catalogue file of `entries` entries over eight categories.
    const std::filesystem::path& Catalogue(int entries);

    BenchWorkspace& Workspace() { return _workspace; }

private:
    BenchWorkspace& _workspace;
    std::map<int, std::filesystem::path> _catalogues;
};
