/*
 * Makes one uniquely named folder in the system's temporary directory, hands out subfolders of it,
 * and deletes the whole tree on destruction.
 */
#include "bench/BenchWorkspace.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

BenchWorkspace::BenchWorkspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "modshelf-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder for the benchmark inputs");
    _root = pattern;
}

BenchWorkspace::~BenchWorkspace() {
    // MODSHELF_BENCH_KEEP keeps the inputs, logs and data folders of a run to look at.
    if (std::getenv("MODSHELF_BENCH_KEEP") != nullptr) {
        std::fprintf(stderr, "benchmark inputs kept in %s\n", _root.c_str());
        return;
    }
    std::error_code error;
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::filesystem::remove_all(_root, error);
}

std::filesystem::path BenchWorkspace::NewFolder(std::string_view name) {
    auto folder = _root / name;
    // Clearing first lets a benchmark that runs again reuse its name without finding old files.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void BenchWorkspace::WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}
