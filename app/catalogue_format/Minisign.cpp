/*
 * Reads, writes, makes and checks keys and signatures in minisign's text format, using libsodium.
 * Key and signature files are base64 lines over fixed byte layouts, which the Parse and FileText
 * methods copy field by field at matching offsets. A signature has two parts: one over the hash of
 * the message, and a global one over the first part and the comment. Parsing a signature verifies
 * neither. A reader calls CheckComment to find the key and check the comment, then CheckMessage
 * with that key once it has the message.
 */
#include "app/catalogue_format/Minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace catalogue_format {

namespace {

// Differs from KeyAlg only in the case of the second letter: this one marks a signature over a
// hash, the other a key.
constexpr std::uint8_t PrehashedAlg[2] = {'E', 'D'};
constexpr std::uint8_t KeyAlg[2] = {'E', 'd'};
constexpr std::uint8_t NoKdf[2] = {0, 0};
constexpr std::uint8_t ChecksumAlg[2] = {'B', '2'};
// 158 bytes: three two-byte tags, 48 bytes that are written as zero and skipped on reading, then
// the id at offset 54, the key at 62 and the checksum at 126.
constexpr std::size_t SecretKeyFileSize = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
constexpr std::size_t PublicKeyFileSize = 2 + 8 + 32;
constexpr std::size_t SignatureSize = 2 + 8 + 64;

void EnsureSodium() {
    if (sodium_init() < 0) throw SignatureError("libsodium could not start");
}

std::string Base64(const std::uint8_t* data, std::size_t size) {
    // The length macro counts the closing NUL: 42 bytes need 56 characters and give 57 here, so
    // the text is cut back to its real length below.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::vector<std::uint8_t> FromBase64(std::string_view text, std::size_t expected, const char* what) {
    // The spare byte lets data that is one byte too long decode and fail the size test; longer
    // data fails in the decoder. With no end pointer passed, the decoder also refuses characters
    // left over after the base64.
    std::vector<std::uint8_t> bytes(expected + 1);
    std::size_t size = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size != expected)
        throw SignatureError(std::string(what) + " is not valid base64 of " + std::to_string(expected) + " bytes");
    bytes.resize(size);
    return bytes;
}

// The file's lines without their line ends (a final line end is optional; "\r\n" is accepted).
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\r\nb\n" gives "a" and "b": after the last line end nothing is left, so no empty line is
    // added. The views point into `text`, which must outlive them.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view UntrustedPrefix = "untrusted comment: ";
constexpr std::string_view TrustedPrefix = "trusted comment: ";

// The base64 line of a key file: the line after the untrusted comment, or the text itself.
std::string_view KeyLine(std::string_view text, const char* what) {
    std::vector<std::string_view> lines = Lines(text);
    if (lines.size() == 1) return lines[0];
    // Lines after the second are ignored.
    if (lines.size() >= 2 && lines[0].starts_with(UntrustedPrefix)) return lines[1];
    throw SignatureError(std::string(what) + ": expected an untrusted comment line and a base64 line");
}

// A 32-byte BLAKE2b hash over the algorithm tag, the id and the 64 key bytes, in that order.
// SecretKey::Parse and FileText must both use it unchanged, or stored keys stop matching.
void Checksum(std::uint8_t out[32], const KeyId& id, const std::uint8_t* secret) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 32);
    crypto_generichash_update(&state, KeyAlg, 2);
    crypto_generichash_update(&state, id.data(), id.size());
    crypto_generichash_update(&state, secret, 64);
    crypto_generichash_final(&state, out, 32);
}

// Ed25519 signs this 64-byte BLAKE2b hash in place of the message, so Make and CheckMessage must
// hash alike.
std::array<std::uint8_t, 64> Prehash(ByteView message) {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    return hash;
}

// Putting the signature in front ties the comment to it: a comment moved to another signature no
// longer verifies. The "trusted comment: " prefix is not part of the signed bytes.
std::vector<std::uint8_t> GlobalMessage(const std::array<std::uint8_t, 64>& signature, std::string_view comment) {
    std::vector<std::uint8_t> message(signature.begin(), signature.end());
    message.insert(message.end(), comment.begin(), comment.end());
    return message;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
    // minisign reads the id as a little-endian number and prints it in hex.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Runs from the last byte to the first, so an id that starts with 01 02 ends in "0201". The
    // test comes before the decrement because an unsigned index never drops below zero.
    for (std::size_t i = id.size(); i-- > 0;) {
        text += digits[id[i] >> 4];
        text += digits[id[i] & 15];
    }
    return text;
}

PublicKey PublicKey::Parse(std::string_view text) {
    std::vector<std::uint8_t> bytes = FromBase64(KeyLine(text, "public key"), PublicKeyFileSize, "public key");
    if (std::memcmp(bytes.data(), KeyAlg, 2) != 0) throw SignatureError("public key: not an Ed25519 key");
    PublicKey key;
    std::memcpy(key.id.data(), bytes.data() + 2, 8);
    std::memcpy(key.key.data(), bytes.data() + 10, 32);
    return key;
}

std::string PublicKey::Line() const {
    std::uint8_t bytes[PublicKeyFileSize];
    std::memcpy(bytes, KeyAlg, 2);
    std::memcpy(bytes + 2, id.data(), 8);
    std::memcpy(bytes + 10, key.data(), 32);
    return Base64(bytes, sizeof bytes);
}

std::string PublicKey::FileText() const {
    return std::string(UntrustedPrefix) + "minisign public key " + KeyIdText(id) + "\n" + Line() + "\n";
}

SecretKey SecretKey::Generate() {
    EnsureSodium();
    SecretKey secret;
    // The id is random and not derived from the key; it only tells a reader which key to try.
    randombytes_buf(secret.id.data(), secret.id.size());
    std::uint8_t publicKey[32];
    // The separate public key can be dropped because libsodium's 64-byte secret key holds the seed
    // followed by the public half, which Public() takes out again.
    crypto_sign_keypair(publicKey, secret.key.data());
    return secret;
}

SecretKey SecretKey::Parse(std::string_view text) {
    std::vector<std::uint8_t> bytes = FromBase64(KeyLine(text, "secret key"), SecretKeyFileSize, "secret key");
    if (std::memcmp(bytes.data(), KeyAlg, 2) != 0) throw SignatureError("secret key: not an Ed25519 key");
    if (std::memcmp(bytes.data() + 2, NoKdf, 2) != 0)
        throw SignatureError("secret key: the key is encrypted with a password; keep the publishing key "
                             "unencrypted in the job's secret store (minisign -G -W)");
    if (std::memcmp(bytes.data() + 4, ChecksumAlg, 2) != 0) throw SignatureError("secret key: unknown checksum");
    // Offset 54, just past the tags and the 48 skipped bytes.
    const std::uint8_t* keynum = bytes.data() + 2 + 2 + 2 + 32 + 8 + 8;
    SecretKey secret;
    std::memcpy(secret.id.data(), keynum, 8);
    std::memcpy(secret.key.data(), keynum + 8, 64);
    // minisign leaves the checksum of a key it keeps without a password zeroed; either way the
    // key must be whole: its public half must be the one its seed makes.
    std::uint8_t checksum[32];
    Checksum(checksum, secret.id, secret.key.data());
    const std::uint8_t* stored = keynum + 8 + 64;
    const bool zeroed = sodium_is_zero(stored, 32) == 1;
    bool intact = zeroed || sodium_memcmp(checksum, stored, 32) == 0;
    std::uint8_t seed[32], publicKey[32], remade[64];
    // The first 32 bytes are the seed. Building the pair again from it and comparing all 64 bytes
    // shows a damaged key even when the stored checksum is zeroed and says nothing.
    crypto_sign_ed25519_sk_to_seed(seed, secret.key.data());
    crypto_sign_seed_keypair(publicKey, remade, seed);
    intact = intact && sodium_memcmp(remade, secret.key.data(), 64) == 0;
    // The result is already in `intact`, so the buffers are wiped before the throw and both
    // outcomes clear them. sodium_memzero is used because a compiler may drop a plain memset of
    // memory that is not read again.
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(remade, sizeof remade);
    sodium_memzero(bytes.data(), bytes.size());
    if (!intact) throw SignatureError("secret key: wrong checksum (the file is damaged)");
    return secret;
}

std::string SecretKey::FileText() const {
    // Starting from zeros fills the 48 skipped bytes, and the NoKdf tag marks the key as
    // unencrypted, which Parse requires.
    std::vector<std::uint8_t> bytes(SecretKeyFileSize, 0);
    std::memcpy(bytes.data(), KeyAlg, 2);
    std::memcpy(bytes.data() + 2, NoKdf, 2);
    std::memcpy(bytes.data() + 4, ChecksumAlg, 2);
    std::uint8_t* keynum = bytes.data() + 2 + 2 + 2 + 32 + 8 + 8;
    std::memcpy(keynum, id.data(), 8);
    std::memcpy(keynum + 8, key.data(), 64);
    // Writes a real checksum, so reading this file back compares it and does not take the zeroed
    // case.
    Checksum(keynum + 8 + 64, id, key.data());
    std::string text = std::string(UntrustedPrefix) + "minisign secret key " + KeyIdText(id) + "\n" +
                       Base64(bytes.data(), bytes.size()) + "\n";
    // Clears only the binary copy; the returned text still holds the key.
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

PublicKey SecretKey::Public() const {
    PublicKey publicKey;
    publicKey.id = id;
    crypto_sign_ed25519_sk_to_pk(publicKey.key.data(), key.data());
    return publicKey;
}

Signature Signature::Make(const SecretKey& secret, ByteView message, std::string_view trustedComment) {
    EnsureSodium();
    // The file format is split by lines, so a line break here would add a fifth line that Parse
    // refuses.
    if (trustedComment.find_first_of("\r\n") != std::string_view::npos)
        throw SignatureError("a trusted comment is one line");
    Signature signature;
    signature.keyId = secret.id;
    signature.trustedComment = std::string(trustedComment);
    const std::array<std::uint8_t, 64> hash = Prehash(message);
    crypto_sign_detached(signature.signature.data(), nullptr, hash.data(), hash.size(), secret.key.data());
    // Needs the finished first signature, so the two signing steps cannot change places.
    const std::vector<std::uint8_t> global = GlobalMessage(signature.signature, trustedComment);
    crypto_sign_detached(signature.globalSignature.data(), nullptr, global.data(), global.size(),
                         secret.key.data());
    return signature;
}

Signature Signature::Parse(std::string_view text) {
    std::vector<std::string_view> lines = Lines(text);
    // Exactly four lines are needed, though the last may end without a line break. The text of the
    // first comment is not kept, since no signature covers it.
    if (lines.size() != 4 || !lines[0].starts_with(UntrustedPrefix) || !lines[2].starts_with(TrustedPrefix))
        throw SignatureError("signature: expected four lines (untrusted comment, signature, trusted comment, "
                             "global signature)");
    std::vector<std::uint8_t> bytes = FromBase64(lines[1], SignatureSize, "signature");
    if (std::memcmp(bytes.data(), PrehashedAlg, 2) != 0)
        throw SignatureError("signature: not a prehashed Ed25519 signature");
    Signature signature;
    std::memcpy(signature.keyId.data(), bytes.data() + 2, 8);
    std::memcpy(signature.signature.data(), bytes.data() + 10, 64);
    // Only the prefix is removed. Any other change to the comment, even to its spaces, would make
    // CheckComment fail.
    signature.trustedComment = std::string(lines[2].substr(TrustedPrefix.size()));
    std::vector<std::uint8_t> global = FromBase64(lines[3], 64, "global signature");
    std::memcpy(signature.globalSignature.data(), global.data(), 64);
    return signature;
}

// `untrustedComment` must be a single line for Parse to read the result back.
std::string Signature::FileText(std::string_view untrustedComment) const {
    std::uint8_t bytes[SignatureSize];
    std::memcpy(bytes, PrehashedAlg, 2);
    std::memcpy(bytes + 2, keyId.data(), 8);
    std::memcpy(bytes + 10, signature.data(), 64);
    return std::string(UntrustedPrefix) + std::string(untrustedComment) + "\n" + Base64(bytes, sizeof bytes) +
           "\n" + std::string(TrustedPrefix) + trustedComment + "\n" +
           Base64(globalSignature.data(), globalSignature.size()) + "\n";
}

// Returns the index of the key in `keys`, for the caller to pass that key on to CheckMessage. This
// says nothing about the message itself.
std::size_t Signature::CheckComment(std::span<const PublicKey> keys) const {
    EnsureSodium();
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        // The first key with the right id decides: if it does not verify, the check throws and
        // later keys are not tried. An empty list ends in the throw below.
        if (keys[slot].id != keyId) continue;
        const std::vector<std::uint8_t> global = GlobalMessage(signature, trustedComment);
        if (crypto_sign_verify_detached(globalSignature.data(), global.data(), global.size(),
                                        keys[slot].key.data()) != 0)
            throw SignatureError("signature: the trusted comment does not match its signature");
        return slot;
    }
    throw SignatureError("signature: signed with key " + KeyIdText(keyId) + ", not a key this app trusts");
}

void Signature::CheckMessage(const PublicKey& key, ByteView message) const {
    EnsureSodium();
    const std::array<std::uint8_t, 64> hash = Prehash(message);
    // The id is compared again because `key` comes from the caller and need not be the one
    // CheckComment chose. The comment is not checked here.
    if (key.id != keyId || crypto_sign_verify_detached(signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
        throw SignatureError("signature: the signed file does not match its signature");
}

}  // namespace catalogue_format
