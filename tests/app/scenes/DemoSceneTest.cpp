/*
 * Draws the demo scene without a window and compares what was drawn with independent decodings of
 * the same pictures. The fixture steps the runtime, then keeps one frame of pixels and one
 * snapshot of the UI tree. Tests look nodes up by path in the snapshot and use their rectangles to
 * cut the matching pixels out of the frame, so both must come from the same moment.
 */
#include "app/scenes/DemoScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/gfx/Etc2Decoder.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageDecoder.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/UiSnapshot.h"
#include "engine/platform/Paths.h"
#include "tests/engine/runtime/RuntimeTestSupport.h"

namespace {

using engine::gfx::Image;
using Bytes = std::vector<std::uint8_t>;

// Copies the rectangle row by row, with its position and size cut down to whole pixels. The result
// is tightly packed, so index i of two equally sized pictures means the same channel of the same
// pixel.
Image Crop(const Image& frame, const engine::gfx::Rect& rect) {
    Image out{static_cast<int>(rect.width), static_cast<int>(rect.height), {}};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (std::uint8_t c : frame.PixelAt(static_cast<int>(rect.x) + x, static_cast<int>(rect.y) + y))
                out.pixels.push_back(c);
    return out;
}

// etc1tool's own decoding of a PKM 2.0 container's blocks (it reads version 10 only, and
// exits 0 even when it fails, so its output is what tells).
Image Etc1toolDecode(const engine::test::TempDir& dir, Bytes pkm) {
    // The version becomes "10" and the type 0, which is ETC1 in a PKM header. ETC2 RGB extends
    // ETC1, so the blocks decode alike as long as they use no ETC2-only mode. The bytes came by
    // value, so the shared demo picture stays as it was.
    pkm[4] = '1';
    pkm[5] = '0';
    pkm[6] = pkm[7] = 0;
    std::string in = dir / "picture.pkm";
    std::string out = dir / "decoded.png";
    engine::WriteFileAtomically(in, pkm.data(), pkm.size());
    std::system(("etc1tool '" + in + "' --decode -o '" + out + "' >/dev/null 2>&1").c_str());
    if (!std::filesystem::exists(out)) throw std::runtime_error("etc1tool wrote no " + out);
    std::string png = engine::ReadWholeFile(out);
    return engine::gfx::DecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), 1u << 20);
}

// The demo drawn headless at the reference size, so that a picture's pixels are the frame's.
class DemoSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        _runtime = engine::test::MakeRuntime(_dir, true);
        // A fatal failure in SetUp makes gtest skip the test body, so no test reads an empty frame
        // when there is no graphics.
        ASSERT_TRUE(_runtime->CanDraw()) << _runtime->GraphicsError();
        _runtime->AddScene(DemoSceneIndex, "demo", BuildDemoScene);
        _runtime->LoadStartScene();
        for (int i = 0; i < 3; ++i) _runtime->StepFrame();
        _frame = _runtime->ReadFrame();
        _snapshot = engine::UiSnapshot::Take(*_runtime);
    }

    // The reference points into the fixture's snapshot and lasts as long as it does. A missing
    // path throws, which fails the test with the path in the message.
    const engine::UiNode& Node(const std::string& path) {
        const engine::UiNode* node = _snapshot.FindPath(path);
        if (!node) throw std::runtime_error("no " + path);
        return *node;
    }

    // Declared before the runtime, so it is destroyed after it and the folder outlives its user.
    engine::test::TempDir _dir;
    std::unique_ptr<engine::Runtime> _runtime;
    Image _frame;
    engine::UiSnapshot _snapshot;
};

TEST_F(DemoSceneTest, PicturesTakeTheirOwnSizesAndFormats) {
    struct Case {
        const char* path;
        int width, height;
        const char* format;
    };
    for (Case c :
         {Case{"Canvas/Pictures/Png", 96, 48, "RGBA8"}, Case{"Canvas/Pictures/Jpeg", 48, 32, "RGBA8"},
          Case{"Canvas/Pictures/EtcRgb", 64, 64, "ETC2_RGB8"}, Case{"Canvas/Pictures/EtcRgba", 64, 64, "ETC2_RGBA8"}}) {
        const engine::UiNode& node = Node(c.path);
        ASSERT_TRUE(node.texture) << c.path;
        EXPECT_EQ(node.texture->width, c.width) << c.path;
        EXPECT_EQ(node.texture->height, c.height) << c.path;
        EXPECT_EQ(node.texture->format, c.format) << c.path;
        // A rectangle of the texture's own size puts one texel on one pixel, which the pixel
        // comparisons in the other tests need.
        EXPECT_EQ(node.rect.width, c.width) << c.path;
        EXPECT_EQ(node.rect.height, c.height) << c.path;
    }
}

TEST_F(DemoSceneTest, EtcRgbPictureInTheFrameMatchesEtc1toolsDecoding) {
    Image expected = Etc1toolDecode(_dir, DemoPictures::Get().etcRgbPkm);
    Image drawn = Crop(_frame, Node("Canvas/Pictures/EtcRgb").rect);
    ASSERT_EQ(expected.width, drawn.width);
    ASSERT_EQ(expected.height, drawn.height);
    int worst = 0;
    // Every fourth byte is alpha and is left out; only the colour channels are compared.
    for (size_t i = 0; i < drawn.pixels.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(drawn.pixels[i] - expected.pixels[i]));
    EXPECT_LE(worst, 2);
}

TEST_F(DemoSceneTest, EtcRgbaPictureShowsTheBackdropThroughItsAlpha) {
    const Bytes& pkm = DemoPictures::Get().etcRgbaPkm;
    // The blocks start after the 16-byte PKM header.
    Image decoded = engine::gfx::DecodeEtc2(engine::gfx::TextureFormat::ETC2_RGBA8, 64, 64, std::span(pkm).subspan(16));
    Image drawn = Crop(_frame, Node("Canvas/Pictures/EtcRgba").rect);
    const int backdrop[3] = {255, 0, 255};
    int clear = 0, opaque = 0, worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            auto source = decoded.PixelAt(x, y);
            auto shown = drawn.PixelAt(x, y);
            clear += source[3] == 0;
            opaque += source[3] == 255;
            for (int c = 0; c < 3; ++c) {
                // Blends the source over the backdrop, with 127 added to round to nearest. For
                // colour 200 at alpha 128 over 255 it is (25600 + 32385 + 127) / 255 = 227.
                int expected = (source[c] * source[3] + backdrop[c] * (255 - source[3]) + 127) / 255;
                worst = std::max(worst, std::abs(shown[c] - expected));
            }
        }
    // Of the 4096 pixels enough must be fully clear and enough fully opaque, or a small worst
    // difference would say little about the blending.
    EXPECT_GT(clear, 500);
    EXPECT_GT(opaque, 1000);
    EXPECT_LE(worst, 3);
}

TEST_F(DemoSceneTest, ListRowsHaveDistinctPathsAndTheButtonItsLabel) {
    EXPECT_EQ(Node("Canvas/List/Viewport/Content/Row#30/Label").text, "Row 30");
    EXPECT_EQ(Node("Canvas/TapButton/Label").text, "Tap me");
    EXPECT_EQ(Node("Canvas/TapButton").interactable, true);
    EXPECT_EQ(Node("Canvas/TapCount").text, "Not tapped yet");
    // The chips row sized itself to its chips.
    EXPECT_GT(Node("Canvas/Chips").rect.width, 200);
    EXPECT_GT(Node("Canvas/Chips").rect.height, 30);
}

}  // namespace
