#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/catalogue_format/Digest.h"

// Ed25519 keys and signatures in the minisign file formats, so that the standard `minisign`
// command can make the keys and check what the publisher signs. Only the prehashed signature
// ("ED": Ed25519 over the BLAKE2b-512 of the file) is written and accepted.
namespace catalogue_format {

class SignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using KeyId = std::array<std::uint8_t, 8>;

// "0123456789ABCDEF": the key id as minisign prints it.
std::string KeyIdText(const KeyId& id);

struct PublicKey {
    KeyId id{};
    std::array<std::uint8_t, 32> key{};

    // The whole .pub file, or its base64 line alone (the form a setting holds). Throws
    // SignatureError saying what is wrong.
    static PublicKey Parse(std::string_view text);
    // The base64 line.
    std::string Line() const;
    // The .pub file: an untrusted comment naming the key id, then the base64 line.
    std::string FileText() const;

    bool operator==(const PublicKey&) const = default;
};

struct SecretKey {
    KeyId id{};
    std::array<std::uint8_t, 64> key{};

    static SecretKey Generate();
    // A secret key file kept without a password (minisign -G -W makes the same). Throws
    // SignatureError for an encrypted key, a damaged file or a wrong checksum.
    static SecretKey Parse(std::string_view text);
    std::string FileText() const;
    PublicKey Public() const;
};

// A .minisig file. Its trusted comment is signed together with the signature (the "global
// signature"), so what it says can be believed before the signed file itself is at hand.
struct Signature {
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;
    std::array<std::uint8_t, 64> globalSignature{};

    // Signs `message` with `trustedComment` (one line, no line break).
    static Signature Make(const SecretKey& secret, ByteView message, std::string_view trustedComment);
    // Throws SignatureError when the text is not a prehashed minisign signature file.
    static Signature Parse(std::string_view text);
    std::string FileText(std::string_view untrustedComment) const;

    // The key among `keys` that made this signature, after checking the trusted comment
    // against it: its index in `keys`. Throws SignatureError when no key has the signature's
    // id ("signed with key …, not a key this app trusts") or the comment was altered.
    std::size_t CheckComment(std::span<const PublicKey> keys) const;
    // Throws SignatureError unless `message` is what `key` signed.
    void CheckMessage(const PublicKey& key, ByteView message) const;
};

}  // namespace catalogue_format
