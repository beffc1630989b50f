#include "fuzz/TempFile.h"

#include "fuzz/Finding.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

TempFile::TempFile(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/modshelf-fuzz-XXXXXX";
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
