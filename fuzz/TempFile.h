#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

// A folder of its own for the run's one file, removed when the run ends; readers that take a
// path read the input from there.
class TempFile {
public:
    explicit TempFile(const std::string& name);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Writes the bytes over the file, and removes whatever else the folder holds.
    void Write(const std::uint8_t* data, std::size_t size) const;
    const std::filesystem::path& Path() const { return _file; }

private:
    std::filesystem::path _folder;
    std::filesystem::path _file;
};

}  // namespace fuzz
