#include "tools/storage_emulator/StorageRoot.h"

#include "tools/storage_emulator/HeaderSafeJson.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tools::storage_emulator {

namespace {

// Changes only A to Z, whatever the locale. Bytes of 0x80 and above pass through, so UTF-8 names
// stay intact, but "É" and "é" remain different.
std::string AsciiLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
    });
    return text;
}

// Returns the 32 raw bytes, not hex text. They may contain zeros, hence the explicit length.
std::string Sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(std::string_view bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 15];
    }
    return hex;
}

// Writes no padding and drops bits that do not fill a character: a 32-byte digest has 256 bits,
// which gives 42 characters and leaves 4 bits out.
std::string Base64Url(std::string_view bytes) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += Alphabet[(buffer >> bits) & 63];
        }
    }
    return text;
}

// Empty segments come from "//" or from a slash at the end of the path.
bool IsMalformedSegment(const std::string& segment) {
    if (segment.empty() || segment == "." || segment == "..") return true;
    // A backslash is an ordinary character of a name here: only "/" separates segments, so it
    // cannot lead out of the root, and the service stores such names as they are.
    return std::any_of(segment.begin(), segment.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Compares names only, so both paths must already have their links resolved. Going by components
// matters: from /data, /database/x is "../database/x" and is refused, where a plain prefix test
// would accept it.
bool IsInside(const fs::path& root, const fs::path& candidate) {
    auto relative = candidate.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

std::string UtcTimestamp(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

StorageRoot::StorageRoot(const fs::path& root) {
    std::error_code error;
    // Links in the root are resolved once here, because IsInside later compares it with resolved
    // paths.
    _root = fs::canonical(root, error);
    if (error || !fs::is_directory(_root))
        throw std::invalid_argument("storage root is not a folder: " + root.string());
}

StorageRoot::Lookup StorageRoot::Resolve(const std::string& storagePath, StoredFile& found) const {
    if (storagePath.empty() || storagePath[0] != '/') return Lookup::Malformed;
    if (storagePath == "/") return Lookup::NotFile;

    std::vector<std::string> segments;
    // The <= lets a trailing slash yield a last, empty segment: "/a/" splits into "a" and "", and
    // is then refused as malformed.
    for (std::size_t start = 1; start <= storagePath.size();) {
        std::size_t end = std::min(storagePath.find('/', start), storagePath.size());
        segments.push_back(storagePath.substr(start, end - start));
        start = end + 1;
    }
    if (std::any_of(segments.begin(), segments.end(), IsMalformedSegment)) return Lookup::Malformed;

    fs::path current = _root;
    std::string display;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::error_code error;
        if (!fs::is_directory(current, error)) return Lookup::NotFound;
        std::string name;
        // A name with exactly the requested case wins. symlink_status does not follow links, so a
        // dangling link is accepted here and turned away further down.
        if (fs::exists(fs::symlink_status(current / segments[i], error))) {
            name = segments[i];
        } else {
            // The service ignores case; pick the first match in name order so the answer is stable.
            std::vector<std::string> matches;
            std::string wanted = AsciiLower(segments[i]);
            for (const auto& entry : fs::directory_iterator(current, error)) {
                std::string candidate = entry.path().filename().string();
                if (AsciiLower(candidate) == wanted) matches.push_back(candidate);
            }
            if (matches.empty()) return Lookup::NotFound;
            // Uppercase sorts before lowercase, so a request for "readme.txt" picks "README.txt"
            // over "Readme.txt".
            name = *std::min_element(matches.begin(), matches.end());
        }
        current /= name;
        display += "/" + name;

        // Checked after every segment, so a link that leaves the root is refused before the next
        // round lists the folder behind it. Links that stay inside are followed.
        fs::path real = fs::weakly_canonical(current, error);
        if (error || !IsInside(_root, real)) return Lookup::NotFound;
    }

    std::error_code error;
    // Unlike weakly_canonical, canonical fails when the target does not exist, which makes a
    // dangling link NotFound.
    fs::path real = fs::canonical(current, error);
    if (error || !IsInside(_root, real)) return Lookup::NotFound;
    if (fs::is_directory(real, error)) return Lookup::NotFile;
    if (!fs::is_regular_file(real, error)) return Lookup::NotFound;
    // The file has its links resolved, while the display path keeps the names met on the way, in
    // their case on disk.
    found.file = real;
    found.pathDisplay = display;
    return Lookup::Found;
}

Download StorageRoot::Read(const StoredFile& file) const {
    auto in = std::make_shared<std::ifstream>(file.file, std::ios::binary);
    if (!*in) throw std::runtime_error("cannot read " + file.file.string());
    Download download;
    const std::string hash = ContentHash(*in, download.size);
    if (in->bad()) throw std::runtime_error("cannot read " + file.file.string());
    in->clear();
    in->seekg(0);
    download.file = std::move(in);

    struct stat status {};
    std::time_t modified = ::stat(file.file.c_str(), &status) == 0 ? status.st_mtime : 0;

    std::string pathLower = AsciiLower(file.pathDisplay);
    std::string rev = "0" + Hex(Sha256(hash + std::to_string(modified))).substr(0, 14);
    nlohmann::json result = {
        {".tag", "file"},
        {"name", file.pathDisplay.substr(file.pathDisplay.rfind('/') + 1)},
        {"id", "id:" + Base64Url(Sha256(pathLower)).substr(0, 22)},
        {"client_modified", UtcTimestamp(modified)},
        {"server_modified", UtcTimestamp(modified)},
        {"rev", rev},
        {"size", download.size},
        {"path_lower", pathLower},
        {"path_display", file.pathDisplay},
        {"is_downloadable", true},
        {"content_hash", hash},
    };
    download.resultHeader = HeaderSafeJson(result);
    download.etag = "W/\"" + rev + "\"";
    return download;
}

std::string StorageRoot::ContentHash(std::istream& in, std::uint64_t& size) {
    constexpr std::size_t BlockSize = 4 * 1024 * 1024;
    std::string block(BlockSize, '\0');
    std::string digests;
    size = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(BlockSize));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        digests += Sha256(std::string_view(block.data(), got));
        size += got;
    }
    return Hex(Sha256(digests));
}

// Hashes each 4 MiB block, then hashes the joined raw digests. A 10 MiB file has blocks of 4, 4
// and 2 MiB, so the second step covers 96 bytes; an empty file has no blocks and gives the hash of
// empty input.
std::string StorageRoot::ContentHash(std::string_view data) {
    constexpr std::size_t BlockSize = 4 * 1024 * 1024;
    std::string digests;
    for (std::size_t offset = 0; offset < data.size(); offset += BlockSize)
        digests += Sha256(data.substr(offset, BlockSize));
    return Hex(Sha256(digests));
}

}  // namespace tools::storage_emulator
