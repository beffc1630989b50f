/*
 * Gives runtime tests a private folder, a way to read files back and a runtime that steps on the
 * manual clock. The folder must outlive the runtime that keeps its data there, so declare it
 * first.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/runtime/Runtime.h"
#include "engine/runtime/RuntimeOptions.h"

namespace engine::test {

// A fresh folder under the build tree for one test, removed when the object goes.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("MODSHELF_BINARY_DIR");
        std::filesystem::path root =
            base ? std::filesystem::path(base) / "test-tmp" : std::filesystem::temp_directory_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name joins suite, test and process id, so parallel runs do not collide. Two of these
        // alive in one test would share a folder, and the second would empty it.
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "runtime";
        // Names of parameterised tests contain slashes, which would otherwise become nested
        // folders.
        std::replace(name.begin(), name.end(), '/', '_');
        _path = root / ("runtime-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempDir() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    const std::filesystem::path& Path() const { return _path; }
    std::string operator/(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

// A file that cannot be opened reads as an empty string.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A runtime on the manual clock (frames run flat out) with its data in `dir`.
inline std::unique_ptr<Runtime> MakeRuntime(const TempDir& dir, bool draw, int width = 720, int height = 1280) {
    RuntimeOptions options;
    options.manualClock = true;
    options.headless = true;
    options.noGraphics = !draw;
    options.dataDir = (dir.Path() / "data").string();
    options.width = width;
    options.height = height;
    return std::make_unique<Runtime>(options);
}

}  // namespace engine::test
