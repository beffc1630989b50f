/*
 * Issues random access tokens and judges them later against a steady clock, so changes to the wall
 * clock don't matter. One mutex guards the expiry map and the counter together. Entries are never
 * erased, so the map grows with each token issued.
 */
#include "tools/storage_emulator/TokenStore.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace tools::storage_emulator {

TokenStore::TokenStore(std::chrono::seconds lifetime) : _lifetime(lifetime) {
    if (lifetime.count() <= 0) throw std::invalid_argument("token lifetime must be positive");
}

std::string TokenStore::Issue() {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::array<unsigned char, 48> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw std::runtime_error("no random bytes for an access token");
    std::string token = "sl.";
    // The alphabet has 64 characters, so the low six bits always index it evenly: byte 200 gives
    // 8, which is 'I'.
    for (unsigned char byte : random) token += Alphabet[byte & 63];

    std::lock_guard lock(_mutex);
    _expiries[token] = std::chrono::steady_clock::now() + _lifetime;
    ++_issued;
    return token;
}

TokenStore::Check TokenStore::Verify(const std::string& token) const {
    std::lock_guard lock(_mutex);
    auto found = _expiries.find(token);
    if (found == _expiries.end()) return Check::Unknown;
    // An expiry equal to now already counts as expired, so ExpireAll takes effect at once.
    return std::chrono::steady_clock::now() < found->second ? Check::Valid : Check::Expired;
}

void TokenStore::ExpireAll() {
    std::lock_guard lock(_mutex);
    auto now = std::chrono::steady_clock::now();
    for (auto& [token, expiry] : _expiries) {
        if (expiry > now) expiry = now;
    }
}

std::uint64_t TokenStore::IssuedCount() const {
    std::lock_guard lock(_mutex);
    return _issued;
}

}  // namespace tools::storage_emulator
