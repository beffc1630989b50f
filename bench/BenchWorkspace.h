#pragma once

#include <filesystem>
#include <string_view>

// A temporary folder for one run's generated inputs, removed when the run ends.
class BenchWorkspace {
public:
    BenchWorkspace();
    BenchWorkspace(const BenchWorkspace&) = delete;
    BenchWorkspace& operator=(const BenchWorkspace&) = delete;
    ~BenchWorkspace();

    const std::filesystem::path& Root() const { return _root; }
    // A fresh empty folder under the root.
    std::filesystem::path NewFolder(std::string_view name);

    static void WriteFile(const std::filesystem::path& path, std::string_view bytes);

private:
    std::filesystem::path _root;
};
