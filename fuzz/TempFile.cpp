#include "fuzz/TempFile.h"

#include "fuzz/Finding.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

TempFile::TempFile(const std::string& name) {
    // In memory where the system has a folder for it: the readers write their files through
    // to the disk (fsync), which on a disk allowed a hundred inputs a second.
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ignored;
    const std::string base = tmp && *tmp ? tmp : std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/modshelf-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Finding("cannot make the fixture folder", pattern);
    _folder = pattern;
    _file = _folder / name;
}

TempFile::~TempFile() {
    std::error_code ignored;
    std::filesystem::remove_all(_folder, ignored);
}

void TempFile::Write(const std::uint8_t* data, std::size_t size) const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(_folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    std::ofstream out(_file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Finding("cannot write the fixture file", _file.string());
}

}  // namespace fuzz
