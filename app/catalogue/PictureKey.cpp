/*
 * Derives a fixed-length cache file name from a picture's path and recognises such names, along
 * with an earlier form, by their shape alone. CacheFileName and IsCacheFileName share the prefix
 * and digit count, so a change to either constant alters both what is written and what is
 * recognised.
 */
#include "app/catalogue/PictureKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace PictureKey {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Lower case only, matching the digits CacheFileName writes.
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

bool AllOf(std::string_view text, bool (*test)(char)) {
    for (char c : text)
        if (!test(c)) return false;
    return true;
}

constexpr std::string_view Prefix = "picture-";
constexpr size_t HashDigits = 32;

// "<category>#<position>[-<8 hex>]" with the category percent-encoded.
bool IsEarlierForm(std::string_view name) {
    // For "Maps%20HD#12-0a1b2c3d" the category is "Maps%20HD", the position "12" and the hash
    // "0a1b2c3d".
    const size_t hash = name.find('#');
    if (hash == std::string_view::npos) return false;
    for (char c : name.substr(0, hash)) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == ' ' || c == '-' ||
                          c == '_' || c == '%' || c == '~';
        if (!kept) return false;
    }
    std::string_view tail = name.substr(hash + 1);
    const size_t dash = tail.find('-');
    const std::string_view position = tail.substr(0, dash);
    // AllOf accepts empty text, so an empty position needs its own test.
    if (position.empty() || !AllOf(position, IsDigit)) return false;
    if (dash == std::string_view::npos) return true;
    const std::string_view pictureHash = tail.substr(dash + 1);
    return pictureHash.size() == 8 && AllOf(pictureHash, IsHex);
}

}  // namespace

std::string CacheFileName(std::string_view imgPath) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(imgPath.data(), imgPath.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    static constexpr char Digits[] = "0123456789abcdef";
    std::string name(Prefix);
    for (size_t i = 0; i < HashDigits / 2; ++i) {
        // The high half of the byte comes first: 0xa7 becomes "a7".
        name += Digits[digest[i] >> 4];
        name += Digits[digest[i] & 15];
    }
    return name + ".png";
}

bool IsCacheFileName(std::string_view name) {
    if (!name.ends_with(".png")) return false;
    name.remove_suffix(4);
    // The suffix is gone by now, so this form is exactly 8 + 32 = 40 characters long.
    if (name.starts_with(Prefix) && name.size() == Prefix.size() + HashDigits)
        return AllOf(name.substr(Prefix.size()), IsHex);
    return IsEarlierForm(name);
}

}  // namespace PictureKey
