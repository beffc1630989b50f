#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The published catalogue's objects are named by the SHA-256 of their bytes and checked against
// it, with their size, before anything uses them.
namespace catalogue_format {

using Bytes = std::basic_string<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A SHA-256 digest; printed as 64 lower-case hex digits.
struct Digest {
    std::array<std::uint8_t, 32> bytes{};

    static Digest Of(ByteView data);
    static Digest Of(std::string_view data) { return Of(AsBytes(data)); }
    // The digest of a file's bytes, read in pieces; none when it cannot be read.
    static std::optional<Digest> OfFile(const std::filesystem::path& path);
    // None unless `hex` is exactly 64 lower-case hex digits.
    static std::optional<Digest> FromHex(std::string_view hex);
    std::string Hex() const;

    bool operator==(const Digest&) const = default;
    auto operator<=>(const Digest&) const = default;
};

// A digest of bytes that come in pieces.
class DigestStream {
public:
    DigestStream();
    void Add(ByteView piece);
    Digest Final();

private:
    alignas(16) std::array<std::uint8_t, 128> _state{};  // crypto_hash_sha256_state
};

// What an object must be: its digest and its size in bytes.
struct ObjectRef {
    Digest sha256;
    std::uint64_t size = 0;

    bool operator==(const ObjectRef&) const = default;
};

// An object's place in the tree, relative to its root: "objects/ab/abcdef…" (the first two hex
// digits make a folder, so that no folder holds every picture of a large catalogue).
std::string ObjectPath(const Digest& digest);

// Empty when `data` is the object `ref` names; otherwise why not, in a sentence ("size 12,
// expected 10" or "SHA-256 1f2e…, expected 9a8b…").
std::string Mismatch(ByteView data, const ObjectRef& ref);

}  // namespace catalogue_format
