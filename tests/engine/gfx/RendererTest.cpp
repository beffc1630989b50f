#include "GfxTestSupport.h"

#include "engine/gfx/DrawList.h"
#include "engine/gfx/Etc2Decoder.h"
#include "engine/gfx/GfxContext.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/support/RunUntil.h"

namespace engine::gfx {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kRed{1, 0, 0, 1};

// The part of a frame under a rectangle, for comparing with a texture's own pixels.
Image Crop(const Image& frame, int x, int y, int width, int height) {
    // The rectangle must lie wholly inside the frame, since nothing here checks the bounds.
    Image out{width, height, {}};
    for (int row = 0; row < height; ++row) {
        // The offset is in bytes: in a frame 96 wide, the crop at 5, 7 starts at (7 * 96 + 5) * 4
        // = 2708.
        auto begin = frame.pixels.begin() + ((static_cast<std::ptrdiff_t>(y + row) * frame.width) + x) * 4;
        out.pixels.insert(out.pixels.end(), begin, begin + width * 4);
    }
    return out;
}

// What "over opaque black" leaves in the frame: premultiplied colour.
Image OverBlack(Image image) {
    // Adding 127 rounds the division to the nearest value: colour 200 at alpha 128 gives (25600 +
    // 127) / 255 = 100.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * image.pixels[i + 3] + 127) / 255);
    // Alpha is made opaque in a second pass because the first still needs the original values.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

// Gives each test a fresh 96 x 64 context with a renderer on it. The members are declared so that
// the renderer, which is built on the other two, is destroyed first and the store last.
class RendererTest : public ::testing::Test {
protected:
    // The unequal sides make a swap of width and height visible.
    void SetUp() override { Open({.width = 96, .height = 64}); }

    // Can be called again within a test to change the backend or the size. The old renderer goes
    // before its context closes, and the new one is made only once the new context is open; if
    // opening fails, _renderer stays null.
    void Open(const ContextOptions& options) {
        _renderer.reset();
        _context.Close();
        ASSERT_TRUE(_context.Open(options)) << _context.Error();
        _renderer = std::make_unique<Renderer>(_context, _store);
    }

    // Runs a whole frame without presenting it. LastStats then describes this frame, until the
    // next call. The default clear is opaque black, which is what OverBlack assumes.
    Image Render(const DrawList& list, const Color& clear = {0, 0, 0, 1}) {
        _context.BeginFrame(clear);
        _renderer->Draw(list);
        return _context.ReadPixels();
    }

    void TearDown() override {
        // The renderer goes while its context is still open, in the same order as in Open.
        _renderer.reset();
        _context.Close();
    }

    TextureStore _store;
    GfxContext _context;
    std::unique_ptr<Renderer> _renderer;
};

TEST_F(RendererTest, HeadlessContextIsGles3OfTheAskedSize) {
    EXPECT_EQ(_context.Backend(), ContextBackend::SdlOffscreen);
    EXPECT_THAT(_context.Description(), ::testing::StartsWith("OpenGL ES 3"));
    EXPECT_EQ(_context.Width(), 96);
    EXPECT_EQ(_context.Height(), 64);
    EXPECT_EQ(_store.MaxTextureSize(), _renderer->MaxTextureSize());
    // The renderer is not rebuilt here, so the next frame shows that it follows the context's new
    // size.
    _context.Resize(50, 30);
    Image frame = Render(DrawList{}, kBlue);
    EXPECT_EQ(frame.width, 50);
    EXPECT_EQ(frame.height, 30);
    // This is the last pixel of the resized frame, so the clear must have reached the far corner.
    EXPECT_EQ(frame.PixelAt(49, 29), (Pixel{0, 0, 255, 255}));
}

// The red rectangle covers columns 10 to 39 and rows 20 to 34. The test samples its first and last
// pixels and the neighbours just outside, so an error of one pixel or a flipped frame fails.
TEST_F(RendererTest, ColouredQuadCoversExactlyItsPixelsFromTheTopLeft) {
    DrawList list;
    list.AddRect({10, 20, 30, 15}, kRed);
    list.AddRect({60, 0, 20, 20}, {1, 1, 1, 0.5f});
    Image frame = Render(list, kBlue);
    EXPECT_EQ(frame.PixelAt(10, 20), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(39, 34), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(9, 20), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(40, 34), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(10, 19), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(10, 35), (Pixel{0, 0, 255, 255}));
    // Half-transparent white over blue.
    Pixel blended = frame.PixelAt(70, 10);
    // Red is 0.5 * 255 = 127.5, which may round either way; blue stays 255 because both layers
    // have it in full.
    EXPECT_NEAR(blended[0], 128, 1);
    EXPECT_NEAR(blended[2], 255, 1);
    EXPECT_EQ(blended[3], 255);
}

TEST_F(RendererTest, PngTextureDrawsItsOwnPixelsUpright) {
    Image source = test::Gradient(40, 24);
    TextureRef texture = _store.CreateFromEncoded(test::EncodePngFixture(source));
    // Creating a texture only stores its pixels; the GL object is made when the texture is first
    // drawn.
    EXPECT_FALSE(texture->HasGpuObject());
    DrawList list;
    list.AddImage({5, 7, 40, 24}, texture);
    Image frame = Render(list);
    // The quad is as large as the image and sits on whole pixels, so each texel lands on one pixel
    // and hardly any rounding is left.
    EXPECT_LE(test::MaxDifference(Crop(frame, 5, 7, 40, 24), source), 1);
    EXPECT_TRUE(texture->HasGpuObject());
    EXPECT_EQ(_renderer->LastStats().textureUploads, 1);

    // The second frame reuses the GL object; destroying the texture drops it and skips the quad.
    Render(list);
    EXPECT_EQ(_renderer->LastStats().textureUploads, 0);
    // The TextureRef still holds the object, so the pointer stays valid after Destroy, which gives
    // up the contents and the GL object but not the Texture itself.
    Texture* raw = texture.Get();
    raw->Destroy();
    EXPECT_FALSE(raw->HasGpuObject());
    DrawList stale;
    stale.AddImage({5, 7, 40, 24}, raw);
    Image after = Render(stale);
    EXPECT_EQ(after.PixelAt(20, 20), (Pixel{0, 0, 0, 255}));
    // The quad of a destroyed texture is counted as culled, and the frame keeps its clear colour.
    EXPECT_EQ(_renderer->LastStats().culled, 1);
}

TEST_F(RendererTest, Etc2RgbFromEtc1toolMatchesEtc1toolsDecoding) {
    test::TempDir dir;
    Image source = test::Gradient(32, 20);
    std::vector<std::uint8_t> blocks = test::Etc1Encode(dir, source);
    Image reference = test::Etc1Decode(dir, 32, 20, blocks);
    // ETC2 RGB8 decodes ETC1 blocks unchanged, so etc1tool's output can be loaded under this
    // format.
    TextureRef texture = _store.CreateCompressed(32, 20, TextureFormat::ETC2_RGB8, blocks);
    DrawList list;
    list.AddImage({50, 30, 32, 20}, texture);
    Image frame = Render(list);
    // Checked first, since a texture that failed to upload would also spoil the pixel comparison.
    EXPECT_EQ(_renderer->LastStats().failedUploads, 0);
    EXPECT_LE(test::MaxDifference(Crop(frame, 50, 30, 32, 20), reference), 2);
}

TEST_F(RendererTest, RandomEtc2BlocksReadBackAsTheSoftwareDecoderSays) {
    // Random blocks reach every mode (individual, differential, T, H, planar) and every EAC
    // table; GL's decoding and ours must agree.
    std::mt19937 random(7);
    // The fixed seed gives the same blocks in each run, so a failure can be repeated.
    for (TextureFormat format : {TextureFormat::ETC2_RGB8, TextureFormat::ETC2_RGBA8}) {
        std::vector<std::uint8_t> data(TextureDataSize(format, 64, 48));
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        TextureRef texture = _store.CreateCompressed(64, 48, format, data);
        DrawList list;
        list.AddImage({0, 0, 64, 48}, texture);
        Image frame = Render(list);
        // The frame was cleared to black and the quad blended over it, so the decoder's straight
        // alpha has to be applied before comparing.
        Image expected = OverBlack(DecodeEtc2(format, 64, 48, data));
        EXPECT_LE(test::MaxDifference(Crop(frame, 0, 0, 64, 48), expected), 2) << TextureFormatName(format);
    }
}

TEST_F(RendererTest, Etc2RgbaAlphaShowsTheBackgroundThrough) {
    // Three blocks: alpha 255, 0 and 128 (multiplier 0 keeps the base), each with a red colour
    // block (individual mode, both halves 15/0/0, smallest modifier).
    const std::uint8_t alphas[3] = {255, 0, 128};
    // An RGBA8 block has 16 bytes: 8 for alpha, then 8 for colour. Byte 0 is the base alpha, and
    // the 0xFF at byte 8 sets red to 15 in both halves; everything else stays zero.
    std::vector<std::uint8_t> data(3 * 16, 0);
    for (int block = 0; block < 3; ++block) {
        data[block * 16] = alphas[block];
        data[block * 16 + 8] = 0xFF;
    }
    TextureRef texture = _store.CreateCompressed(12, 4, TextureFormat::ETC2_RGBA8, data);
    // Without nearest filtering, alpha would be mixed across the block edges.
    texture->SetFilter(TextureFilter::Nearest);
    DrawList list;
    list.AddRect({0, 0, 96, 64}, kBlue);
    list.AddImage({10, 10, 12, 4}, texture);
    Image frame = Render(list);
    // The image starts at x = 10 and blocks are 4 wide, so 11, 15 and 19 fall in the first, second
    // and third block.
    Pixel opaque = frame.PixelAt(11, 11);
    Pixel clear = frame.PixelAt(15, 11);
    Pixel half = frame.PixelAt(19, 11);
    EXPECT_EQ(opaque[0], 255);
    // The smallest modifier adds 2 to each channel, so blue is slightly above 0 even in the opaque
    // block.
    EXPECT_LE(opaque[2], 3);
    EXPECT_EQ(clear, (Pixel{0, 0, 255, 255}));
    // Alpha 128 leaves about half of the red, and the blue below shows through with the other
    // half.
    EXPECT_NEAR(half[0], 128, 2);
    EXPECT_NEAR(half[2], 128, 2);
}

// The outer clip covers columns 10 to 49 and rows 10 to 39. Samples lie on both sides of the clip
// edges, so a clip that is off by one, or that outlives its pop, changes a pixel.
TEST_F(RendererTest, ClipsNestAndEndAtPop) {
    DrawList list;
    list.PushClip({10, 10, 40, 30});
    list.PushClip({0, 0, 20, 20});  // intersects to 10..20
    list.AddRect({0, 0, 96, 64}, kRed);
    list.PopClip();
    list.AddRect({0, 35, 96, 29}, {0, 1, 0, 1});  // clipped to rows 35..39
    list.PopClip();
    list.AddRect({90, 0, 6, 6}, {1, 1, 1, 1});  // unclipped again
    Image frame = Render(list, kBlue);
    EXPECT_EQ(frame.PixelAt(10, 10), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(19, 19), (Pixel{255, 0, 0, 255}));
    // This pixel is inside the outer clip but just right of the inner one, so it proves that the
    // two are intersected.
    EXPECT_EQ(frame.PixelAt(20, 19), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(9, 15), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(10, 39), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(frame.PixelAt(10, 40), (Pixel{0, 0, 255, 255}));
    // Column 50 is the first one right of the outer clip, in a row where the green rectangle is
    // drawn.
    EXPECT_EQ(frame.PixelAt(50, 36), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(93, 3), (Pixel{255, 255, 255, 255}));

    DrawList unbalanced;
    // The unmatched pop does not throw here; the error comes when the list is drawn.
    unbalanced.PopClip();
    EXPECT_THROW(Render(unbalanced), std::logic_error);
}

// Each case builds a list and states how many draw calls and quads it must produce. Quads are
// drawn in list order, so equal ones share a call only when they are adjacent.
TEST_F(RendererTest, BatchesBreakOnlyOnTextureClipOrShadingChanges) {
    TextureRef a = _store.CreatePixels(test::Gradient(4, 4));
    TextureRef b = _store.CreatePixels(test::Gradient(8, 8));
    struct Case {
        const char* name;
        std::function<void(DrawList&)> build;
        int drawCalls;
        int quads;
    };
    const Rect r{1, 1, 8, 8};
    const std::vector<Case> cases = {
        {"EmptyListDrawsNothing", [](DrawList&) {}, 0, 0},
        {"ColouredQuadsShareOneCall",
         [&](DrawList& l) {
             for (int i = 0; i < 50; ++i) l.AddRect(r, kRed);
         },
         1, 50},
        {"OneTextureAndShadingShareOneCall",
         [&](DrawList& l) {
             // The second image spells out the default tint and radius, which must not split the
             // call. The two rectangles use no texture and form the second call.
             l.AddImage(r, a);
             l.AddImage(r, a, {}, 0);
             l.AddRect(r, kRed);
             l.AddRect(r, kBlue);
         },
         2, 4},
        {"TranslucentColourAfterOpaqueStartsACall",
         [&](DrawList& l) {
             // Opaque quads are drawn without blending, so going to a translucent colour and back
             // changes state twice and gives three calls.
             l.AddRect(r, kRed);
             l.AddRect(r, {0, 0, 1, 0.5f});
             l.AddRect(r, kBlue);
         },
         3, 3},
        // Colour, texture, glyph and rounded corners each have a shader of their own.
        {"EachShadingStartsACall",
         [&](DrawList& l) {
             // The last rectangle matches the first but still needs a call of its own, because
             // other shadings lie between them.
             l.AddRect(r, kRed);
             l.AddRect(r, kRed, 3);
             l.AddImage(r, a);
             l.AddImage(r, a, {}, 3);
             l.AddGlyph(r, {0, 0, 1, 1}, kRed, a.Get());
             l.AddRect(r, kRed);
         },
         6, 6},
        {"AlternatingTextures",
         [&](DrawList& l) {
             // The first and third images share a texture but cannot be merged, since that would
             // draw one of them out of order.
             l.AddImage(r, a);
             l.AddImage(r, b);
             l.AddImage(r, a);
         },
         3, 3},
        {"ClipSplitsTheBatch",
         [&](DrawList& l) {
             // The third image has the same clip as the first, but the clipped one between them
             // keeps them apart: three calls.
             l.AddImage(r, a);
             l.PushClip({0, 0, 5, 5});
             l.AddImage(r, a);
             l.PopClip();
             l.AddImage(r, a);
         },
         3, 3},
        {"EmptyClipDrawsNoCall",
         [&](DrawList& l) {
             // Nothing can show through an empty clip, so the rectangle is not even counted as a
             // quad.
             l.PushClip({0, 0, 0, 0});
             l.AddRect(r, kRed);
             l.PopClip();
         },
         0, 0},
        {"OffFrameQuadsAreCulled",
         [&](DrawList& l) {
             // The first rectangle starts right of the 96-pixel frame. The second spans -9 to 0
             // vertically, so it touches the top edge without covering a pixel.
             l.AddRect({200, 0, 5, 5}, kRed);
             l.AddRect({0, -9, 5, 9}, kRed);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        DrawList list;
        c.build(list);
        Render(list);
        EXPECT_EQ(_renderer->LastStats().drawCalls, c.drawCalls) << c.name;
        EXPECT_EQ(_renderer->LastStats().quads, c.quads) << c.name;
    }
}

// The four texels are stretched over eight pixels, two each: x = 1 falls in the first texel,
// covered, and x = 6 in the last, not covered.
TEST_F(RendererTest, GlyphsTakeTheAtlasAlphaFromR8OrRgba8) {
    // Coverage 255 on the left half of the atlas, 0 on the right.
    std::vector<std::uint8_t> coverage{255, 255, 0, 0};
    TextureRef r8 = _store.CreatePixels(4, 1, TextureFormat::R8, coverage);
    std::vector<std::uint8_t> rgba;
    for (std::uint8_t c : coverage)
        rgba.insert(rgba.end(), {0, 0, 0, c});  // black colour: a glyph ignores the atlas colour
    TextureRef rgba8 = _store.CreatePixels(4, 1, TextureFormat::RGBA8, rgba);
    for (TextureRef* atlas : {&r8, &rgba8}) {
        (*atlas)->SetFilter(TextureFilter::Nearest);
        DrawList list;
        list.AddGlyph({0, 0, 8, 4}, {0, 0, 1, 1}, {0, 1, 0, 1}, atlas->Get());
        Image frame = Render(list, kBlue);
        EXPECT_EQ(frame.PixelAt(1, 1), (Pixel{0, 255, 0, 255})) << TextureFormatName((*atlas)->Format());
        EXPECT_EQ(frame.PixelAt(6, 1), (Pixel{0, 0, 255, 255})) << TextureFormatName((*atlas)->Format());
    }
    // An R8 texture drawn as an image is a white mask.
    DrawList image;
    // Red here is a tint on the mask, and texel 0 has full coverage, so the result is pure red.
    image.AddImage({0, 0, 8, 4}, r8, {1, 0, 0, 1});
    EXPECT_EQ(Render(image, kBlue).PixelAt(1, 1), (Pixel{255, 0, 0, 255}));
}

// Each texel of the 2 x 2 atlas covers 10 x 10 pixels, so the sample at 15, 15 reads texel 1, 1
// and the one at 5, 5 reads texel 0, 0.
TEST_F(RendererTest, WrittenAtlasRowsAreUploadedBeforeTheNextDraw) {
    TextureRef atlas = _store.CreatePixels(2, 2, TextureFormat::R8, std::vector<std::uint8_t>(4, 0));
    atlas->SetFilter(TextureFilter::Nearest);
    DrawList list;
    list.AddGlyph({0, 0, 20, 20}, {0, 0, 1, 1}, kRed, atlas.Get());
    // This first draw uploads the empty atlas, so the write below has to update a GL object that
    // already exists.
    EXPECT_EQ(Render(list).PixelAt(15, 15), (Pixel{0, 0, 0, 255}));
    atlas->WritePixels(1, 1, 1, 1, std::vector<std::uint8_t>{255});
    Image frame = Render(list);
    EXPECT_EQ(frame.PixelAt(15, 15), (Pixel{255, 0, 0, 255}));
    // The texel that was not written must keep its zero.
    EXPECT_EQ(frame.PixelAt(5, 5), (Pixel{0, 0, 0, 255}));
}

TEST_F(RendererTest, OpaqueQuadsReplaceAndTranslucentOnesBlendOverThem) {
    // Opaque quads are drawn without blending; what follows them must still blend over them.
    DrawList list;
    // This green must vanish completely under the opaque red; any left at 7, 5 would mean that the
    // red was blended.
    list.AddRect({0, 0, 10, 10}, {0, 1, 0, 0.5f});
    list.AddRect({0, 0, 10, 10}, kRed);
    list.AddRect({0, 0, 5, 10}, {0, 0, 1, 0.5f});
    Image frame = Render(list, kBlue);
    EXPECT_EQ(frame.PixelAt(7, 5), (Pixel{255, 0, 0, 255}));
    const Pixel half = frame.PixelAt(2, 5);
    // Half blue over opaque red gives 127.5 in both channels, hence 128 with a tolerance of 1.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(half[c], (std::array<int, 4>{128, 0, 128, 255})[c], 1) << "channel " << c;
    EXPECT_EQ(frame.PixelAt(20, 5), (Pixel{0, 0, 255, 255}));
}

TEST_F(RendererTest, NewTexturesBeyondTheUploadBudgetWaitForLaterFrames) {
    // Three 4 x 4 pictures (64 bytes each) against a budget of 100 bytes: one a frame, the first
    // always; the glyph atlas is never held back, nor is a texture that is no picture, and a
    // texture already uploaded costs nothing.
    _renderer->SetUploadBudget(100);
    std::vector<TextureRef> pictures;
    // Adopt makes these count as pictures for the budget, whereas the art and the atlas below come
    // from CreatePixels and do not.
    for (int i = 0; i < 3; ++i)
        pictures.push_back(_store.Adopt(4, 4, TextureFormat::RGBA8, std::vector<std::uint8_t>(64, 255)));
    TextureRef atlas = _store.CreatePixels(4, 1, TextureFormat::R8, std::vector<std::uint8_t>(4, 255));
    TextureRef art = _store.CreatePixels(Image{4, 4, std::vector<std::uint8_t>(64, 255)});
    DrawList list;
    list.AddImage({50, 0, 4, 4}, art);
    for (int i = 0; i < 3; ++i)
        list.AddImage({10.0f * static_cast<float>(i), 0, 4, 4}, pictures[static_cast<std::size_t>(i)]);
    list.AddGlyph({40, 0, 4, 4}, {0, 0, 1, 1}, kRed, atlas.Get());
    // Looks at the red channel in row 0. The frame is cleared to black and everything drawn has
    // full red, so a nonzero value means that the quad was drawn.
    auto shown = [](const Image& frame, int x) { return frame.pixels[static_cast<std::size_t>(x) * 4] != 0; };

    struct Expected {
        int uploads;
        int deferred;
        std::array<bool, 3> pictures;
    };
    // The first frame uploads the art, the atlas and one picture; a second picture would make 128
    // bytes, over the 100 allowed, so two wait. Then one picture comes per frame, and the fourth
    // frame uploads nothing.
    for (const Expected& frame : {Expected{3, 2, {true, false, false}}, Expected{1, 1, {true, true, false}},
                                  Expected{1, 0, {true, true, true}}, Expected{0, 0, {true, true, true}}}) {
        Image pixels = Render(list);
        EXPECT_EQ(_renderer->LastStats().textureUploads, frame.uploads);
        EXPECT_EQ(_renderer->LastStats().deferredUploads, frame.deferred);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shown(pixels, 10 * i + 1), frame.pictures[static_cast<std::size_t>(i)]) << "picture " << i;
        EXPECT_TRUE(shown(pixels, 41)) << "the glyph";
        EXPECT_TRUE(shown(pixels, 51)) << "the art";
        // A quad whose texture is still waiting counts as deferred, not as culled.
        EXPECT_EQ(_renderer->LastStats().culled, 0);
    }
}

// With radius 10, the top left arc is centred on 20, 20. The centre of pixel 12, 12 is 7.5 away on
// both axes, 10.6 in all, so it stays blue; pixel 14, 14 is 7.8 away and is red.
TEST_F(RendererTest, RoundedCornersCutTheCornersOnly) {
    DrawList list;
    list.AddRect({10, 10, 40, 30}, kRed, 10);
    Image frame = Render(list, kBlue);
    EXPECT_EQ(frame.PixelAt(10, 10), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(49, 39), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(frame.PixelAt(12, 12), (Pixel{0, 0, 255, 255}));
    // The middle of a straight edge must be fully red right up to the border.
    EXPECT_EQ(frame.PixelAt(30, 10), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(10, 25), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(frame.PixelAt(14, 14), (Pixel{255, 0, 0, 255}));
    // The edge of the arc is antialiased: this pixel's centre lies 0.12 px outside it.
    Pixel edge = frame.PixelAt(14, 11);
    EXPECT_GT(edge[0], 0);
    EXPECT_LT(edge[0], 255);
}

TEST_F(RendererTest, EveryPixelOfARoundedQuadHasTheCoverageOfItsCornerShape) {
    // A rounded rectangle is drawn in pieces (a square inside, the rounded shader only along its
    // frame); every pixel must still get the coverage of the rounded shape at its centre, at a
    // fractional place, coloured or textured, with a radius larger and smaller than the edge.
    struct Case {
        const char* name;
        Rect rect;
        float radius;
        bool textured;
        // Corners given from the bottom left, as the UI's world corners come.
        bool fromBottomLeft = false;
    };
    // All texels are white, so the tint alone gives the colour and the textured case can be
    // checked like the plain ones.
    TextureRef white = _store.CreatePixels(Image{2, 2, std::vector<std::uint8_t>(16, 255)});
    for (const Case& c :
         {Case{"Colour", {5.3f, 4.6f, 61.2f, 43.7f}, 9.5f, false}, Case{"Texture", {7, 3, 50, 40}, 12, true},
          Case{"SmallRadius", {2.2f, 2.7f, 30, 20}, 0.6f, false},
          Case{"CornersFromTheBottomLeft", {4.4f, 6.1f, 33, 47}, 8, false, true}}) {
        DrawList list;
        const Rect& q = c.rect;
        // The corners run bottom left, top left, top right, bottom right, each with its matching
        // texture coordinate. The shape is the same as AddRect's, so the same formula applies.
        if (c.fromBottomLeft)
            list.AddQuad({Vec2{q.x, q.y + q.height}, Vec2{q.x, q.y}, Vec2{q.x + q.width, q.y},
                          Vec2{q.x + q.width, q.y + q.height}},
                         {Vec2{0, 1}, Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}}, kRed, nullptr, c.radius);
        else if (c.textured)
            list.AddImage(c.rect, white, kRed, c.radius);
        else
            list.AddRect(c.rect, kRed, c.radius);
        Image frame = Render(list);
        // A radius cannot exceed half the shorter side; none of these cases reaches that limit.
        const float r = std::min(c.radius, 0.5f * std::min(c.rect.width, c.rect.height));
        int worst = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                // Coverage is judged at the pixel's centre, measured from the rectangle's own
                // corner.
                const float px = static_cast<float>(x) + 0.5f - c.rect.x, py = static_cast<float>(y) + 0.5f - c.rect.y;
                // These are distances beyond the inner rectangle on which the arcs are centred;
                // both are positive only in a corner zone. In the Texture case, pixel 7, 3 has its
                // centre at 0.5, 0.5, so qx = 24.5 - 13 = 11.5 and qy = 19.5 - 8 = 11.5.
                const float qx = std::abs(px - 0.5f * c.rect.width) - (0.5f * c.rect.width - r);
                const float qy = std::abs(py - 0.5f * c.rect.height) - (0.5f * c.rect.height - r);
                // Negative inside the shape and positive outside. The example above gives 16.3 -
                // 12 = 4.3, well outside the arc.
                const float distance =
                    std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
                // The quad only reaches pixels whose centre lies within it, so the outer half of
                // the soft edge is never drawn.
                const bool inside = px >= 0 && py >= 0 && px < c.rect.width && py < c.rect.height;
                // Coverage falls from 1 to 0 over one pixel around the edge. In the Colour case,
                // column 5 has its centre 0.2 inside the left edge, so away from the corners it
                // gets 0.5 + 0.2 = 0.7 of full red.
                const int expected =
                    inside ? static_cast<int>(std::lround(255 * std::clamp(0.5f - distance, 0.0f, 1.0f))) : 0;
                // The frame is black under the red shape, so the red channel is the coverage
                // itself.
                worst = std::max(worst, std::abs(frame.PixelAt(x, y)[0] - expected));
            }
        EXPECT_LE(worst, 2) << c.name;
    }
}

TEST_F(RendererTest, SavePngWritesTheLastFrameAfterPresent) {
    test::TempDir dir;
    DrawList list;
    list.AddRect({0, 0, 48, 64}, kRed);
    Image frame = Render(list, kBlue);
    // Presenting before saving is the point of the test: the frame must still be available
    // afterwards.
    _context.Present();
    auto path = dir.Path() / "frame.png";
    _context.SavePng(path.string());
    Image saved = DecodeImage(test::ReadFile(path), 1u << 20);
    EXPECT_EQ(saved.pixels, frame.pixels);
    EXPECT_EQ(saved.PixelAt(0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(saved.PixelAt(95, 63), (Pixel{0, 0, 255, 255}));
}

// The warm-up draws into a frame of its own on a helper thread, for both headless backends: a
// frame drawn while it runs (the draw waits for it) or after it is the frame a renderer without
// it draws. With the driver's shader cache on, threads with contexts of their own build most
// states at the same time, which changes nothing drawn; without it there are none.
TEST_F(RendererTest, AWarmedUpRendererDrawsWhatAColdOneDraws) {
    // The fixed seed keeps the blocks the same for the cold frame and the warm ones, which must
    // match exactly.
    std::mt19937 random(3);
    std::vector<std::uint8_t> blocks(TextureDataSize(TextureFormat::ETC2_RGB8, 16, 16));
    for (auto& byte : blocks) byte = static_cast<std::uint8_t>(random());
    const Image gradient = test::Gradient(24, 16);
    // Textures are created anew for each frame and released when it returns, so none is carried
    // over to the next context. The list mixes opaque, translucent, rounded and textured quads to
    // use several shader states.
    auto frame = [&] {
        TextureRef png = _store.CreateFromEncoded(test::EncodePngFixture(gradient));
        TextureRef etc2 = _store.CreateCompressed(16, 16, TextureFormat::ETC2_RGB8, blocks);
        DrawList list;
        list.AddRect({0, 0, 40, 30}, kRed);
        list.AddRect({44, 2, 40, 30}, {1, 1, 1, 0.5f}, 8);
        list.AddImage({4, 34, 24, 16}, png, {}, 5);
        list.AddImage({50, 36, 16, 16}, etc2, {}, 4);
        list.AddRect({70, 34, 20, 20}, {0, 1, 0, 1}, 6);
        return Render(list, kBlue);
    };
    // This renderer comes from SetUp and was never asked to warm up, so its frame serves as the
    // reference.
    const Image cold = frame();
    // This may return 0 when the number is unknown; that case and a single core both give no
    // helpers. With 4 cores there are at most 3.
    const unsigned cores = std::thread::hardware_concurrency();
    const int helpersWithCache =
        static_cast<int>(std::min(static_cast<unsigned>(Renderer::WarmUpHelpersAtMost()), cores > 1 ? cores - 1 : 0));
    // The folder is declared before the settings, so the environment is restored before the folder
    // is removed.
    test::TempDir cacheDir;
    test::ShaderCacheSettings environment;
    // Stays set across backends and repeats, because they all share one cache folder.
    bool cacheFilled = false;
    for (bool cache : {false, true}) {
        // The driver reads its settings as a context opens.
        environment.Clear();
        if (cache)
            setenv("MESA_SHADER_CACHE_DIR", (cacheDir.Path() / "shader-cache").c_str(), 1);
        else
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        for (HeadlessBackend backend : {HeadlessBackend::SdlOffscreen, HeadlessBackend::EglSurfaceless}) {
            for (bool waitForIt : {false, true}) {
                const std::string what = std::string("cache ") + (cache ? "on" : "off") + ", backend " +
                                         std::to_string(static_cast<int>(backend)) + ", waited " +
                                         (waitForIt ? "yes" : "no");
                Open({.width = 96, .height = 64, .headlessBackend = backend});
                // Open has just made a new renderer, so the warm-up has to be requested again each
                // time.
                _renderer->SetWarmUp(true);
                const bool ready = _renderer->Ready();
                if (waitForIt && !ready)
                    ASSERT_TRUE(modshelf::test::RunUntil([&] { return _renderer->Ready(); },
                                                         [] { std::this_thread::yield(); }, [] { return 0.0; }));
                // When the test has not waited, this draw may start while the warm-up is still
                // running.
                const Image warm = frame();
                EXPECT_EQ(test::MaxDifference(warm, cold), 0) << what;
                EXPECT_TRUE(_renderer->Ready()) << "a frame drawn waits for the warm-up; " << what;
                // Helpers build into an empty cache; a start that finds it filled needs none,
                // unless its first state came as slowly as a build (on a busy machine).
                const bool cold = !cacheFilled || _renderer->WarmUpFirstStateSlow();
                // No helpers are expected with the cache off. With it on, the first run expects
                // them, and later runs only if their first state was slow.
                EXPECT_EQ(_renderer->WarmUpHelpers(), cache && cold ? helpersWithCache : 0) << what;
                if (cache) {
                    cacheFilled = true;
                    // The driver writes its cache on a thread of its own, which a busy machine
                    // may not have run yet: the next open finds it filled once it has.
                    ASSERT_TRUE(modshelf::test::RunUntil([] { return GfxContext::DriverShaderCacheHasEntries(); },
                                                         [] { std::this_thread::yield(); }, [] { return 0.0; }));
                }
            }
        }
    }
    // The helpers' contexts built the code into the cache.
    EXPECT_FALSE(std::filesystem::is_empty(cacheDir.Path() / "shader-cache"));
}

// Without SetWarmUp nothing runs in the background, so the renderer is ready at once and the
// context stays with this thread.
TEST_F(RendererTest, AnUnaskedRendererIsAlwaysReady) {
    EXPECT_TRUE(_renderer->Ready());
    EXPECT_FALSE(_context.IsLent());
}

TEST_F(RendererTest, EglSurfacelessDrawsTheSame) {
    // Replaces the context from SetUp, so this test runs on a 32 x 32 frame.
    Open({.width = 32, .height = 32, .headlessBackend = HeadlessBackend::EglSurfaceless});
    EXPECT_EQ(_context.Backend(), ContextBackend::EglSurfaceless);
    TextureRef texture = _store.CreateFromEncoded(test::EncodePngFixture(test::Gradient(8, 8)));
    DrawList list;
    list.AddRect({0, 0, 16, 32}, kRed);
    list.AddImage({20, 4, 8, 8}, texture);
    Image frame = Render(list, kBlue);
    EXPECT_EQ(frame.PixelAt(3, 30), (Pixel{255, 0, 0, 255}));
    // Column 18 lies between the rectangle, which ends at 15, and the image, which starts at 20,
    // so the clear colour must show.
    EXPECT_EQ(frame.PixelAt(18, 30), (Pixel{0, 0, 255, 255}));
    EXPECT_LE(test::MaxDifference(Crop(frame, 20, 4, 8, 8), test::Gradient(8, 8)), 1);
    EXPECT_TRUE(_context.PollEvents().empty());
}

// A frame drawn over the last one (DrawFrame) is the frame a whole draw makes, step after step
// of a scroll view: content moved by whole pixels and by a fraction, a card that changes colour,
// a picture that arrives, a badge over the view that stays, a translucent sheet over it all, the
// view's own background, a clip inside the content. Each step is compared with the same list
// drawn whole afterwards.
TEST_F(RendererTest, AFrameDrawnOverTheLastIsTheFrameAWholeDrawMakes) {
    Open({.width = 160, .height = 240});
    const TextureRef picture = _store.CreatePixels(test::Gradient(16, 16));
    const TextureRef late = _store.CreatePixels(test::Gradient(8, 12));
    std::vector<std::uint8_t> coverage(8 * 8);
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i * 37 % 256);
    const TextureRef glyphs = _store.CreatePixels(8, 8, TextureFormat::R8, coverage);
    const Rect viewport{0, 40, 160, 160};
    struct Step {
        float offset;
        bool changedCard = false, lateShown = false, badge = false, sheet = false;
    };
    const std::vector<Step> steps = {
        {0},       {7},   {47}, {47, true}, {87, true, true}, {127, false, true}, {126.5f, false, true},
        {80, false, true, true}, {40, false, true, true}, {40, false, true, false, true}, {0},
    };
    auto listOf = [&](const Step& step) {
        DrawList list;
        list.AddRect({0, 0, 160, 240}, {0.9f, 0.9f, 0.9f, 1});
        list.PushClip(viewport);
        list.AddRect(viewport, {1, 1, 1, 1});
        for (int card = 0; card < 12; ++card) {
            const float y = viewport.y + 4 + static_cast<float>(card) * 36 - step.offset;
            const Color colour = step.changedCard && card == 3 ? Color{0.8f, 0.2f, 0.2f, 1} : Color{0.2f, 0.3f, 0.6f, 1};
            list.AddRect({6, y, 148, 32}, colour, 8);
            list.AddImage({10, y + 4, 24, 24}, card == 5 && !step.lateShown ? TextureRef{} : card == 5 ? late : picture,
                          {}, 4);
            for (int letter = 0; letter < 6; ++letter)
                list.AddGlyph({40 + static_cast<float>(letter) * 9, y + 10, 8, 8}, {0, 0, 1, 1}, {0, 0, 0, 1}, &*glyphs);
            if (card == 7) {
                list.PushClip({100, y + 2, 30, 20});
                list.AddRect({90, y, 50, 32}, {0.1f, 0.7f, 0.2f, 0.7f});
                list.PopClip();
            }
        }
        list.PopClip();
        list.AddRect({0, 0, 160, 40}, {0.3f, 0.3f, 0.3f, 1});
        if (step.badge) list.AddRect({120, 150, 30, 30}, {1, 0.8f, 0, 1}, 15);
        if (step.sheet) list.AddRect({0, 0, 160, 240}, {0, 0, 0, 0.4f});
        return list;
    };
    const Color clear{0, 0, 0, 1};
    std::vector<DrawList> lists;
    std::vector<Image> kept;
    std::vector<RenderStats> stats;
    for (const Step& step : steps) {
        lists.push_back(listOf(step));
        _renderer->DrawFrame(lists.back(), clear);
        _context.Present();
        kept.push_back(_context.ReadPixels());
        stats.push_back(_renderer->LastStats());
    }
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(test::MaxDifference(kept[i], Render(lists[i], clear)), 0) << "step " << i;
    // A whole-pixel scroll step keeps the rest and draws only the rows it brings in.
    EXPECT_TRUE(stats[1].keptLastFrame);
    EXPECT_LT(stats[1].drawnPixels, 160u * 16u);
    EXPECT_FALSE(stats[0].keptLastFrame);
}

// Where a quad went and nothing covers its place, a frame drawn over the last one shows the
// clear colour there, as a whole draw does, for an opaque clear colour and a translucent one.
TEST_F(RendererTest, APlaceAQuadLeftShowsTheClearColour) {
    Open({.width = 64, .height = 64});
    for (const Color clear : {Color{0.2f, 0.4f, 0.6f, 1}, Color{0.2f, 0.4f, 0.6f, 0.5f}}) {
        DrawList before, after;
        before.AddRect({8, 8, 16, 16}, {1, 0, 0, 1});
        after.AddRect({36, 30, 16, 16}, {1, 0, 0, 1});
        _renderer->DrawFrame(before, clear);
        _context.Present();
        _renderer->DrawFrame(after, clear);
        _context.Present();
        const Image kept = _context.ReadPixels();
        EXPECT_TRUE(_renderer->LastStats().keptLastFrame) << "alpha " << clear.a;
        EXPECT_EQ(test::MaxDifference(kept, Render(after, clear)), 0) << "alpha " << clear.a;
    }
}

// A glyph page that gains glyphs is uploaded at its first quad of the frame: every later quad
// drawn from the rows written shows them too, and is drawn again over the kept frame.
TEST_F(RendererTest, AFrameDrawnOverTheLastRedrawsEveryQuadOfRowsWrittenSince) {
    Open({.width = 64, .height = 64});
    const TextureRef page = _store.CreatePixels(8, 8, TextureFormat::R8, std::vector<std::uint8_t>(64, 40));
    DrawList list;
    list.AddRect({0, 0, 64, 64}, {1, 1, 1, 1});
    for (int glyph = 0; glyph < 4; ++glyph)
        list.AddGlyph({4 + static_cast<float>(glyph) * 14, 20, 12, 12}, {0, 0, 1, 1}, {0, 0, 0, 1}, &*page);
    _renderer->DrawFrame(list, {0, 0, 0, 1});
    const_cast<Texture&>(*page).WritePixels(0, 0, 8, 8, std::vector<std::uint8_t>(64, 220));
    _renderer->DrawFrame(list, {0, 0, 0, 1});
    EXPECT_TRUE(_renderer->LastStats().keptLastFrame);
    const Image kept = _context.ReadPixels();
    EXPECT_EQ(test::MaxDifference(kept, Render(list)), 0);
}

// A scroll view's positions carry rounding errors (its normalised position): moves a few
// thousandths of a pixel off whole pixels still keep the frame, which ends as a whole draw's.
TEST_F(RendererTest, AScrollStepOffByRoundingErrorsStillKeepsTheFrame) {
    Open({.width = 64, .height = 128});
    const TextureRef picture = _store.CreatePixels(test::Gradient(16, 16));
    auto listAt = [&](float offset) {
        DrawList list;
        list.PushClip({0, 0, 64, 128});
        for (int card = 0; card < 8; ++card) {
            const float y = 2 + static_cast<float>(card) * 30 - offset;
            list.AddRect({4, y, 56, 26}, {0.2f, 0.3f, 0.6f, 1}, 6);
            list.AddImage({8, y + 4, 18, 18}, picture);
        }
        list.PopClip();
        return list;
    };
    DrawList list;
    for (int step = 0; step <= 12; ++step) {
        list = listAt(static_cast<float>(step) * 10 + static_cast<float>(step % 3 - 1) * 0.004f);
        _renderer->DrawFrame(list, {0, 0, 0, 1});
        if (step > 0) EXPECT_TRUE(_renderer->LastStats().keptLastFrame) << "step " << step;
    }
    const Image kept = _context.ReadPixels();
    EXPECT_LE(test::MaxDifference(kept, Render(list)), 2);
}

}  // namespace
}  // namespace engine::gfx
