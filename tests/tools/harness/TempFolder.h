#pragma once

#include <filesystem>

namespace tools::testing {

// A fresh folder under the build tree (MODSHELF_BINARY_DIR/tmp), removed with its contents afterwards.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

}  // namespace tools::testing
