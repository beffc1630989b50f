/*
 * Makes a uniquely named folder with mkdtemp and removes it, ignoring errors, when the object
 * goes.
 */
#include "tests/tools/harness/TempFolder.h"

#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace tools::testing {

TempFolder::TempFolder() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (const char* binary = std::getenv("MODSHELF_BINARY_DIR")) base = std::filesystem::path(binary) / "tmp";
    std::filesystem::create_directories(base);
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real path afterwards.
    std::string pattern = (base / "tools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + base.string());
    _path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

}  // namespace tools::testing
