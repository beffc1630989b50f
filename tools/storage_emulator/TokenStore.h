#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tools::storage_emulator {

// Access tokens handed out by the token endpoint, each with its own expiry on the real
// (steady) clock. Expired tokens are remembered so that they answer "expired", not "invalid".
class TokenStore {
public:
    enum class Check : std::uint8_t { Valid, Expired, Unknown };

    explicit TokenStore(std::chrono::seconds lifetime);

    std::chrono::seconds Lifetime() const { return _lifetime; }
    std::string Issue();
    Check Verify(const std::string& token) const;
    // Moves every expiry to now, as if the lifetime had run out for all tokens at once.
    void ExpireAll();
    std::uint64_t IssuedCount() const;

private:
    std::chrono::seconds _lifetime;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> _expiries;
    std::uint64_t _issued = 0;
};

}  // namespace tools::storage_emulator
