/*
 * Computes a hash in two levels: the data is cut into blocks of BlockSize, each block is hashed
 * with SHA-256, and the raw digests, in order, are hashed again into the result. Update takes the
 * data in pieces of whatever size, and Finish closes the last block and returns lower-case hex.
 * OfFile feeds a file through both, and FromResultHeader reads the hash a server states, for
 * comparison.
 */
#include "app/catalogue/ContentHash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <vector>

struct ContentHasher::State {
    EVP_MD_CTX* block = EVP_MD_CTX_new();
    EVP_MD_CTX* whole = EVP_MD_CTX_new();
    std::size_t inBlock = 0;
    // Freeing a null context does nothing, so this also serves when one allocation failed and the
    // constructor threw.
    ~State() {
        EVP_MD_CTX_free(block);
        EVP_MD_CTX_free(whole);
    }
};

namespace {

void Check(int ok) {
    if (ok != 1) throw std::runtime_error("SHA-256 is not available");
}

}  // namespace

ContentHasher::ContentHasher() : _state(std::make_unique<State>()) {
    if (!_state->block || !_state->whole) throw std::runtime_error("SHA-256 is not available");
    Check(EVP_DigestInit_ex(_state->block, EVP_sha256(), nullptr));
    Check(EVP_DigestInit_ex(_state->whole, EVP_sha256(), nullptr));
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::Update(const void* data, std::size_t size) {
    State& s = *_state;
    auto bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // Never goes past the block's end: with 10 bytes left in the block, 25 bytes are taken as
        // 10, then 15 in the next.
        const std::size_t take = std::min(size, BlockSize - s.inBlock);
        Check(EVP_DigestUpdate(s.block, bytes, take));
        s.inBlock += take;
        bytes += take;
        size -= take;
        if (s.inBlock == BlockSize) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            Check(EVP_DigestFinal_ex(s.block, digest, &length));
            Check(EVP_DigestUpdate(s.whole, digest, length));
            // A finalised context must be initialised again before it takes more data. With
            // inBlock back at 0, the next take is at least 1 and the loop ends.
            Check(EVP_DigestInit_ex(s.block, EVP_sha256(), nullptr));
            s.inBlock = 0;
        }
    }
}

std::string ContentHasher::Finish() {
    State& s = *_state;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A last block shorter than the others counts; an empty file has no block at all.
    if (s.inBlock > 0) {
        Check(EVP_DigestFinal_ex(s.block, digest, &length));
        Check(EVP_DigestUpdate(s.whole, digest, length));
        s.inBlock = 0;
    }
    // This spends the hasher: whole is not started again, so each hash needs a new object.
    Check(EVP_DigestFinal_ex(s.whole, digest, &length));
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xAF gives "af", and the 32 bytes make 64 characters.
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 15];
    }
    return hex;
}

std::string ContentHasher::OfFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The error number is passed in as a value, so building the message cannot overwrite it.
    auto fail = [&path](int error) {
        throw std::runtime_error(path + ": cannot be read (" + std::generic_category().message(error) + ")");
    };
    if (descriptor < 0) fail(errno);
    struct Close {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } close{descriptor};
    ContentHasher hasher;
    // The buffer's size does not affect the hash, as Update carries an unfinished block over from
    // one read to the next.
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t read = ::read(descriptor, buffer.data(), buffer.size());
        if (read < 0) {
            // A signal interrupted the read before it got any data; it is simply tried again.
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (read == 0) break;
        hasher.Update(buffer.data(), static_cast<std::size_t>(read));
    }
    return hasher.Finish();
}

std::optional<std::string> ContentHasher::FromResultHeader(std::string_view header) {
    // With exceptions off, a malformed header parses to a discarded value, which is no object and
    // so gives nullopt.
    nlohmann::json result = nlohmann::json::parse(header, nullptr, false);
    auto hash = result.is_object() ? result.find("content_hash") : result.end();
    if (hash == result.end() || !hash->is_string()) return std::nullopt;
    return hash->get<std::string>();
}
