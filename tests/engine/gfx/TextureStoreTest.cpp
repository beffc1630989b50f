/*
 * Checks how a store creates textures, counts them and lets them go, and how the buffer pool
 * behind it keeps freed bytes and hands them back. Each test builds its own store or pool, so
 * counts start at zero and no test depends on another. Textures are made through the store and
 * seen through counted handles. They die by an explicit Destroy(), by a sweep of those no handle
 * holds, or with the store, and handles still pointing at them then read empty. Some tests keep a
 * raw Texture pointer beside the handles, to look at a record after its handles are gone or empty.
 */
#include "engine/gfx/ByteBufferPool.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureRef.h"
#include "engine/gfx/TextureStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace engine::gfx {
namespace {

using ::testing::HasSubstr;

// The default fill is not zero, so these bytes can be told from a zero-filled buffer.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value = 7) {
    return std::vector<std::uint8_t>(count, value);
}

TEST(TextureFormatTest, NamesAndSizes) {
    EXPECT_EQ(TextureFormatName(TextureFormat::RGBA8), "RGBA8");
    EXPECT_EQ(TextureFormatName(TextureFormat::ETC2_RGB8), "ETC2_RGB8");
    EXPECT_EQ(TextureFormatName(TextureFormat::ETC2_RGBA8), "ETC2_RGBA8");
    EXPECT_EQ(TextureFormatName(TextureFormat::R8), "R8");
    // Partial blocks round up to whole ones.
    EXPECT_EQ(TextureDataSize(TextureFormat::ETC2_RGB8, 30, 30), 8u * 8 * 8);
    // Blocks cover 4x4 pixels, so 1x5 takes one block across and two down, at 16 bytes each: 32
    // bytes.
    EXPECT_EQ(TextureDataSize(TextureFormat::ETC2_RGBA8, 1, 5), 16u * 2);
    EXPECT_EQ(TextureDataSize(TextureFormat::RGBA8, 3, 2), 24u);
    EXPECT_EQ(TextureDataSize(TextureFormat::R8, 3, 2), 6u);
}

TEST(TextureStoreTest, CompressedTextureKeepsSizeFormatAndOnlyTheNeededBytes) {
    TextureStore store;
    // 32x32 is 8x8 blocks of 8 bytes, 512 in all. The 5 extra bytes are accepted but must not be
    // kept, or ByteSize() and LiveBytes() would read 517.
    std::vector<std::uint8_t> data = Bytes(32 * 32 / 2 + 5);
    TextureRef texture = store.CreateCompressed(32, 32, TextureFormat::ETC2_RGB8, data);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->Width(), 32);
    EXPECT_EQ(texture->Height(), 32);
    EXPECT_EQ(texture->Format(), TextureFormat::ETC2_RGB8);
    EXPECT_EQ(texture->ByteSize(), 512u);
    EXPECT_FALSE(texture->HasGpuObject());
    EXPECT_EQ(store.LiveCount(), 1u);
    EXPECT_EQ(store.LiveBytes(), 512u);
}

// One call that CreateCompressed must refuse, with a part of the message that tells which check
// refused it.
struct BadCompressed {
    const char* name;
    int width;
    int height;
    TextureFormat format;
    // Plentiful in the cases about width and height, so that a short buffer cannot be the reason
    // for the throw.
    std::size_t bytes;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const BadCompressed& c, std::ostream* out) { *out << c.name; }

class CompressedValidationTest : public ::testing::TestWithParam<BadCompressed> {};

TEST_P(CompressedValidationTest, ThrowsInvalidArgumentBeforeAnythingIsStored) {
    const BadCompressed& c = GetParam();
    TextureStore store;
    try {
        store.CreateCompressed(c.width, c.height, c.format, Bytes(c.bytes));
        // FAIL() returns from the test, so a call that doesn't throw is reported here. An
        // exception of another type passes the handler below and fails the test too.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // A refused call must leave no record behind in the store's counts.
    EXPECT_EQ(store.LiveCount(), 0u);
}

// Sizes sit right at the edges: 16385 is one past the limit, and 8x8 in ETC2_RGB8 is 4 blocks of 8
// bytes, so 31 is one short of 32. The same 8x8 in ETC2_RGBA8 needs 4 * 16 = 64, so 32 bytes would
// do only for the other format. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedValidationTest,
    ::testing::Values(
        BadCompressed{"ZeroWidth", 0, 16, TextureFormat::ETC2_RGB8, 1024, "between 1 and 16384, got 0x16"},
        BadCompressed{"NegativeHeight", 16, -32768, TextureFormat::ETC2_RGB8, 1024, "got 16x-32768"},
        BadCompressed{"TooWide", 16385, 4, TextureFormat::ETC2_RGB8, 1u << 20, "got 16385x4"},
        BadCompressed{"ShortRgb", 8, 8, TextureFormat::ETC2_RGB8, 31, "needs 32 bytes, got 31"},
        BadCompressed{"ShortRgbaCountsSixteenPerBlock", 8, 8, TextureFormat::ETC2_RGBA8, 32, "needs 64 bytes, got 32"},
        BadCompressed{"NotCompressed", 4, 4, TextureFormat::RGBA8, 64, "takes ETC2_RGB8 or ETC2_RGBA8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextureStoreTest, MaxTextureSizeIsWhatTheStoreChecks) {
    TextureStore store;
    store.SetMaxTextureSize(64);
    // The buffer is far larger than the 17 blocks need, so only the width can cause the throw. The
    // limit is inclusive: 64 passes on the next line.
    EXPECT_THROW(store.CreateCompressed(68, 4, TextureFormat::ETC2_RGB8, Bytes(1024)), std::invalid_argument);
    EXPECT_NO_THROW(store.CreateCompressed(64, 4, TextureFormat::ETC2_RGB8, Bytes(1024)));
}

TEST(TextureStoreTest, CreatePixelsNeedsExactSizeAndUncompressedFormat) {
    TextureStore store;
    // Unlike CreateCompressed, surplus bytes are refused as well: 2x2 RGBA8 needs 16, so both 15
    // and 17 throw.
    EXPECT_THROW(store.CreatePixels(2, 2, TextureFormat::RGBA8, Bytes(15)), std::invalid_argument);
    EXPECT_THROW(store.CreatePixels(2, 2, TextureFormat::RGBA8, Bytes(17)), std::invalid_argument);
    // Eight bytes are exactly one ETC2_RGB8 block, which leaves the format as the only reason to
    // refuse.
    EXPECT_THROW(store.CreatePixels(4, 4, TextureFormat::ETC2_RGB8, Bytes(8)), std::invalid_argument);
    EXPECT_EQ(store.CreatePixels(3, 2, TextureFormat::R8, Bytes(6))->ByteSize(), 6u);
}

TEST(TextureStoreTest, AdoptTakesExactlyTheFormatsByteCountInAnyFormat) {
    TextureStore store;
    EXPECT_THROW(store.Adopt(2, 2, TextureFormat::RGBA8, Bytes(15)), std::invalid_argument);
    // Five pixels across need two blocks, so 16 bytes are due and 8 are too few.
    EXPECT_THROW(store.Adopt(5, 4, TextureFormat::ETC2_RGB8, Bytes(8)), std::invalid_argument);
    EXPECT_THROW(store.Adopt(0, 4, TextureFormat::ETC2_RGB8, Bytes(8)), std::invalid_argument);
    EXPECT_EQ(store.LiveCount(), 0u);
    EXPECT_EQ(store.Adopt(5, 4, TextureFormat::ETC2_RGBA8, Bytes(32))->Format(), TextureFormat::ETC2_RGBA8);
    // The handle returned above is already gone, yet its 32 bytes still count, because dropping
    // the last handle doesn't destroy a texture.
    EXPECT_EQ(store.LiveBytes(), 32u);
}

TEST(TextureStoreTest, DestroyFreesBytesAndEveryHandleReadsEmpty) {
    TextureStore store;
    TextureRef a = store.CreatePixels(2, 2, TextureFormat::RGBA8, Bytes(16));
    TextureRef b = a;
    // Kept so the record can still be examined once the handles return null.
    Texture* texture = a.Get();
    EXPECT_EQ(texture->HolderCount(), 2);
    texture->Destroy();
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(a.Get(), nullptr);
    // Two handles to the same destroyed texture compare equal, as both read empty.
    EXPECT_TRUE(a == b);
    // Going through an empty handle must throw, not follow a null pointer.
    EXPECT_THROW(a->Width(), std::logic_error);
    EXPECT_TRUE(texture->IsDestroyed());
    EXPECT_TRUE(texture->Bytes().empty());
    EXPECT_EQ(store.LiveCount(), 0u);
    EXPECT_EQ(store.LiveBytes(), 0u);
    // Destroying a second time must be accepted without an exception.
    texture->Destroy();
    // The record outlives the sweep of destroyed records while handles hold it.
    store.FreeDestroyed();
    // This read depends on a and b still being in scope, since their hold is what keeps the
    // record.
    EXPECT_TRUE(texture->IsDestroyed());
}

// A destroyed picture's bytes wait in the store's pool for the next picture of their size, which
// gets that very memory; pixels made by the engine itself (glyph pages, art) are freed.
TEST(TextureStoreTest, DestroyedPictureBytesAreTakenAgainForTheSameSize) {
    TextureStore store;
    ByteBufferPool& pool = *store.PictureBytes();
    std::vector<std::uint8_t> bytes = Bytes(16, 9);
    // Taken before the move: moving a vector hands over its buffer, so this address identifies the
    // memory when it comes back from the pool.
    const std::uint8_t* memory = bytes.data();
    TextureRef picture = store.Adopt(2, 2, TextureFormat::RGBA8, std::move(bytes));
    // Same size as the adopted picture, but made by CreatePixels, so destroying it must leave the
    // pool empty.
    store.CreatePixels(2, 2, TextureFormat::RGBA8, Bytes(16))->Destroy();
    EXPECT_EQ(pool.KeptCount(), 0u);
    picture->Destroy();
    EXPECT_EQ(pool.KeptCount(), 1u);
    EXPECT_EQ(pool.KeptBytes(), 16u);

    // No buffer of 12 bytes is kept, so a new zeroed one is returned. The 16-byte buffer isn't cut
    // down to serve the request.
    EXPECT_EQ(pool.Take(12), std::vector<std::uint8_t>(12, 0));
    std::vector<std::uint8_t> again = pool.Take(16);
    EXPECT_EQ(again.data(), memory);
    // A reused buffer isn't cleared: it still holds the old picture's 9s, so whoever takes one
    // must overwrite all of it.
    EXPECT_EQ(again, Bytes(16, 9));
    EXPECT_EQ(pool.KeptCount(), 0u);
}

TEST(ByteBufferPoolTest, KeepsAFewOfEachSizeWithinItsBytes) {
    // At most 100 bytes in total and two buffers of any one size.
    ByteBufferPool pool(100, 2);
    // An empty buffer must not be kept, or the count of 2 below would be 3.
    pool.Give({});
    for (int i = 0; i < 3; ++i) pool.Give(Bytes(10));
    EXPECT_EQ(pool.KeptCount(), 2u);
    pool.Give(Bytes(70));
    EXPECT_EQ(pool.KeptCount(), 3u);
    // 90 of 100 bytes held: a 20-byte buffer is freed.
    pool.Give(Bytes(20));
    EXPECT_EQ(pool.KeptCount(), 3u);
    EXPECT_EQ(pool.KeptBytes(), 90u);
    // Taking the 70 leaves 20 bytes held, so the 20-byte buffer refused before now fits and brings
    // the total to 40.
    EXPECT_EQ(pool.Take(70).size(), 70u);
    pool.Give(Bytes(20));
    EXPECT_EQ(pool.KeptBytes(), 40u);
}

TEST(TextureStoreTest, UnloadUnusedDestroysOnlyWhatNoHandleHolds) {
    TextureStore store;
    TextureRef kept = store.CreatePixels(1, 1, TextureFormat::RGBA8, Bytes(4));
    Texture* dropped = nullptr;
    {
        // The handle dies with this block while the raw pointer stays, which lets the test watch a
        // texture that nobody holds.
        TextureRef temporary = store.CreatePixels(2, 1, TextureFormat::RGBA8, Bytes(8));
        dropped = temporary.Get();
    }
    TextureRef copied = store.CreatePixels(3, 1, TextureFormat::RGBA8, Bytes(12));
    // The move passes the hold on, so this texture has one holder and copied reads empty.
    TextureRef moved = std::move(copied);
    store.CreatePixels(4, 1, TextureFormat::RGBA8, Bytes(16));
    EXPECT_EQ(store.LiveCount(), 4u);
    EXPECT_EQ(store.LiveBytes(), 40u);

    // A texture no handle holds stays live until the sweep.
    EXPECT_FALSE(dropped->IsDestroyed());
    // The dropped 2x1 and the 4x1 whose handle was never stored go, 8 + 16 of the 40 bytes, which
    // leaves 16.
    EXPECT_EQ(store.UnloadUnused(), 2u);
    EXPECT_TRUE(dropped->IsDestroyed());
    EXPECT_EQ(store.LiveCount(), 2u);
    EXPECT_EQ(store.LiveBytes(), 16u);
    EXPECT_TRUE(kept);
    EXPECT_EQ(moved->Width(), 3);
    EXPECT_FALSE(copied);

    kept.Reset();
    EXPECT_EQ(store.UnloadUnused(), 1u);
    EXPECT_EQ(store.LiveTextures(), std::vector<Texture*>{moved.Get()});
    store.FreeDestroyed();
}

TEST(TextureStoreTest, HandlesOutliveTheStoreAndReadEmpty) {
    // Declared outside the block so that it is destroyed after the store.
    TextureRef survivor;
    {
        TextureStore store;
        survivor = store.CreatePixels(1, 1, TextureFormat::RGBA8, Bytes(4));
        store.CreatePixels(1, 1, TextureFormat::RGBA8, Bytes(4));
    }
    EXPECT_FALSE(survivor);
    TextureRef copy = survivor;
    // Leaves copy as the last handle, so the record is released by its destructor at the end of
    // the test.
    survivor.Reset();
    EXPECT_FALSE(copy);
    // ASan reports a leak or a double free here if the last handle mishandles the record.
}

TEST(TextureTest, WritePixelsChecksBoundsAndFormat) {
    TextureStore store;
    TextureRef atlas = store.CreatePixels(4, 4, TextureFormat::R8, Bytes(16, 0));
    // The 2x2 patch starts at row 2, column 1 of a 4-wide page: 2 * 4 + 1 = 9, and its second row
    // one page width on, at 13.
    atlas->WritePixels(1, 2, 2, 2, std::vector<std::uint8_t>{1, 2, 3, 4});
    std::vector<std::uint8_t> expected(16, 0);
    expected[9] = 1;
    expected[10] = 2;
    expected[13] = 3;
    expected[14] = 4;
    EXPECT_EQ(std::vector<std::uint8_t>(atlas->Bytes().begin(), atlas->Bytes().end()), expected);
    // Columns 3 and 4 are asked for, and 4 is past the edge. The byte count is right, so only the
    // bounds can fail.
    EXPECT_THROW(atlas->WritePixels(3, 0, 2, 1, Bytes(2)), std::out_of_range);
    // Inside the page, but 2x1 in R8 takes exactly 2 bytes.
    EXPECT_THROW(atlas->WritePixels(0, 0, 2, 1, Bytes(3)), std::invalid_argument);
    TextureRef etc = store.CreateCompressed(4, 4, TextureFormat::ETC2_RGB8, Bytes(8));
    EXPECT_THROW(etc->WritePixels(0, 0, 1, 1, Bytes(1)), std::invalid_argument);
}

TEST(TextureTest, ToRgba8ExpandsR8AsWhiteWithAlpha) {
    TextureStore store;
    // The single channel becomes alpha and the colour is white in both pixels, even where alpha is
    // 0.
    TextureRef atlas = store.CreatePixels(2, 1, TextureFormat::R8, std::vector<std::uint8_t>{0, 200});
    Image image = atlas->ToRgba8();
    EXPECT_EQ(image.pixels, (std::vector<std::uint8_t>{255, 255, 255, 0, 255, 255, 255, 200}));
}

}  // namespace
}  // namespace engine::gfx
