#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace tools::storage_emulator {

// A file found under the root, with the path the service would show for it.
struct StoredFile {
    std::filesystem::path file;
    std::string pathDisplay;
};

// What a download sends: the file, open and read from its start, its size, the
// "Dropbox-API-Result" header and an ETag. The bytes are read from disk as they are sent.
struct Download {
    std::shared_ptr<std::ifstream> file;
    std::uint64_t size = 0;
    std::string resultHeader;
    std::string etag;
};

// The folder the emulator serves: storage path "/a/b" is the file ROOT/a/b. Lookup is
// case-insensitive for ASCII letters, as the service's paths are, and nothing outside the
// root is ever reached: dot segments, empty segments and control characters make a path
// malformed, and a symbolic link that leads out of the root is not found. A backslash is an
// ordinary character of a name: "/" alone separates segments.
class StorageRoot {
public:
    enum class Lookup : std::uint8_t { Found, NotFound, NotFile, Malformed };

    explicit StorageRoot(const std::filesystem::path& root);

    const std::filesystem::path& Path() const { return _root; }
    Lookup Resolve(const std::string& storagePath, StoredFile& found) const;
    // Throws std::runtime_error when the file cannot be read.
    Download Read(const StoredFile& file) const;

    // SHA-256 of the concatenated SHA-256 digests of each 4 MiB block, in hex.
    static std::string ContentHash(std::string_view data);
    // The same of a stream read to its end, a block at a time; `size` is what it held.
    static std::string ContentHash(std::istream& in, std::uint64_t& size);

private:
    std::filesystem::path _root;
};

}  // namespace tools::storage_emulator
