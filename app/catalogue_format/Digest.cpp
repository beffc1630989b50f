/*
 * Computes SHA-256 digests with libsodium over memory, files or a run of pieces, and converts them
 * to and from hex. The hex form also gives an object's path, and Mismatch checks bytes against the
 * size and digest they should have.
 */
#include "app/catalogue_format/Digest.h"

#include <sodium.h>

#include <fstream>
#include <stdexcept>

namespace catalogue_format {

namespace {

// The result is kept after the first call, so a failed start makes every later call throw as well.
void EnsureSodium() {
    // sodium_init is safe to call again and from any thread; it only fails without a random source.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not start");
}

}  // namespace

Digest Digest::Of(ByteView data) {
    EnsureSodium();
    Digest digest;
    crypto_hash_sha256(digest.bytes.data(), data.data(), data.size());
    return digest;
}

std::optional<Digest> Digest::OfFile(const std::filesystem::path& path) {
    EnsureSodium();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    char buffer[1 << 16];
    // The last read usually falls short and sets the fail bit, yet its bytes count: a file of
    // 150000 bytes gives 65536, 65536 and then 18928 through gcount. The next read gets nothing
    // and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer),
                                  static_cast<unsigned long long>(in.gcount()));
    // Reaching the end of the file sets other bits; only a real read error sets this one, and a
    // digest of part of a file must not be returned.
    if (in.bad()) return std::nullopt;
    Digest digest;
    crypto_hash_sha256_final(&state, digest.bytes.data());
    return digest;
}

// The header reserves raw storage so that it need not include sodium.h; a larger state would
// overrun it.
static_assert(sizeof(crypto_hash_sha256_state) <= 128, "DigestStream holds the state in place");

DigestStream::DigestStream() {
    EnsureSodium();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(_state.data()));
}

void DigestStream::Add(ByteView piece) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(_state.data()), piece.data(),
                              static_cast<unsigned long long>(piece.size()));
}

// Finishing uses up the state, so call this once and add nothing afterwards.
Digest DigestStream::Final() {
    Digest digest;
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(_state.data()), digest.bytes.data());
    return digest;
}

std::optional<Digest> Digest::FromHex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    Digest digest;
    for (std::size_t i = 0; i < 32; ++i) {
        int value = 0;
        // "3f" gives 3, then 3 * 16 + 15 = 63. Upper case is refused, so each digest has a single
        // accepted spelling.
        for (char c : hex.substr(i * 2, 2)) {
            int nibble;
            if (c >= '0' && c <= '9')
                nibble = c - '0';
            else if (c >= 'a' && c <= 'f')
                nibble = c - 'a' + 10;
            else
                return std::nullopt;
            value = value * 16 + nibble;
        }
        digest.bytes[i] = static_cast<std::uint8_t>(value);
    }
    return digest;
}

std::string Digest::Hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        hex[i * 2] = digits[bytes[i] >> 4];
        hex[i * 2 + 1] = digits[bytes[i] & 15];
    }
    return hex;
}

std::string ObjectPath(const Digest& digest) {
    const std::string hex = digest.Hex();
    return "objects/" + hex.substr(0, 2) + "/" + hex;
}

std::string Mismatch(ByteView data, const ObjectRef& ref) {
    // The size goes first because it costs nothing, while the digest has to read all the data.
    if (data.size() != ref.size)
        return "size " + std::to_string(data.size()) + ", expected " + std::to_string(ref.size);
    const Digest actual = Digest::Of(data);
    if (actual != ref.sha256) return "SHA-256 " + actual.Hex() + ", expected " + ref.sha256.Hex();
    return {};
}

}  // namespace catalogue_format
