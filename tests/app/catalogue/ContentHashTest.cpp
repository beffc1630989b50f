#include "app/catalogue/ContentHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Bytes of a fixed pattern, so that the vectors below (worked out apart from this code) hold.
std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + 3) % 251);
    return bytes;
}

}  // namespace

// An empty file has no block; a file of exactly one block has one digest; one byte more starts
// a second block. Fed at once, in odd pieces, or read from a file, the hash is the same.
TEST(ContentHashTest, HashesEachFourMebibyteBlockThenTheirDigests) {
    struct Case {
        std::size_t size;
        const char* hash;
    };
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {3, "2be032eb05f879a578aeea5fb5e6546558da3c34aa1da5d986cd5eb985e29a25"},
        {ContentHasher::BlockSize, "e778b044d0f8d74788d6b6eb0e9a083d3abc99b5a3cacaf9c99ccc8b0e5e1450"},
        {ContentHasher::BlockSize + 1, "111bce38e12619d0ae855be9f7ddddc2e578ddcfb5be82f8081d058c80b23654"},
        {9 * 1024 * 1024 + 17, "40b68bc307747f94c4060722ebba2fd6ecddf821e7f02ebe70f5b64e4041f7a5"},
    };
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("modshelf-content-hash-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<unsigned char> bytes = Pattern(c.size);
        ContentHasher whole;
        whole.Update(bytes.data(), bytes.size());
        EXPECT_EQ(whole.Finish(), c.hash);

        ContentHasher pieces;
        for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 1)
            pieces.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(pieces.Finish(), c.hash);

        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        EXPECT_EQ(ContentHasher::OfFile(file.string()), c.hash);
    }
    std::filesystem::remove(file);
    EXPECT_THROW(ContentHasher::OfFile(file.string()), std::runtime_error);

    ContentHasher abc;
    abc.Update("abc", 3);
    EXPECT_EQ(abc.Finish(), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
}

TEST(ContentHashTest, TheHashIsReadFromTheResultHeader) {
    EXPECT_EQ(ContentHasher::FromResultHeader(R"({"size": 3, "content_hash": "abc0"})"), "abc0");
    EXPECT_EQ(ContentHasher::FromResultHeader(R"({"size": 3})"), std::nullopt);
    EXPECT_EQ(ContentHasher::FromResultHeader(R"({"content_hash": 7})"), std::nullopt);
    EXPECT_EQ(ContentHasher::FromResultHeader("not json"), std::nullopt);
}
