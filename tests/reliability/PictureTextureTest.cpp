#include <gtest/gtest.h>

#include <string>

#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/Card.h"
#include "engine/core/Engine.h"
#include "engine/core/Task.h"
#include "engine/core/Object.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/RawImage.h"
#include "tests/support/TestRuntime.h"

// Found by the load trial: a finished download's load and the card's own refresh can both read
// the cached file for one element; the texture the later one replaces must not stay alive
// without an element, or textures pile up with every card scrolled past.
TEST(PictureTextureTest, TwoLoadsMeetingAtOneElementLeaveOneTextureAlive) {
    modshelf::test::TestRuntime t{[] {
        engine::RuntimeOptions options;
        options.noGraphics = true;
        return options;
    }()};
    engine::Engine& engine = t.Engine();
    engine::gfx::Image image;
    image.width = 30;
    image.height = 20;
    image.pixels.assign(30 * 20 * 4, 120);
    auto png = engine::gfx::EncodePng(image);
    t.folders.WriteDataFile(
        "QuillJsonFile", R"({"elkoh6f": {"Cars": [{"-dl": "Red", "w9a4g": "pictures/red.png", "4mt5": "red.zip"}]}})");
    t.folders.WriteDataFile(PictureKey::CacheFileName("pictures/red.png"), std::string(png.begin(), png.end()));
    engine::Object& holder = engine.CreateObject("Scripts");
    auto& loader = holder.AddComponent<LoadsCardManager>();
    engine.StepFrames(1);
    auto& store = engine.GetService<engine::gfx::TextureStore>();
    const size_t before = store.LiveTextures().size();

    Card card(&holder.CreateChild("Card").AddComponent<engine::ui::RawImage>(), "Cars", 0, "");
    int done = 0;
    auto load = [](LoadsCardManager& l, Card& c, int& d) -> engine::Task<> {
        co_await l.LoadPicture(c);
        ++d;
    };
    // Both start before either has read the file.
    engine.StartTask(load(loader, card, done));
    engine.StartTask(load(loader, card, done));
    ASSERT_TRUE(t.RunUntil([&] { return done == 2; }, 10));
    engine.StepFrames(2);
    EXPECT_TRUE(card.HasPicture());
    EXPECT_EQ(store.LiveTextures().size(), before + 1);
    loader.ClearTexture(card.cardImg->TextureHandle());
    EXPECT_EQ(store.LiveTextures().size(), before);
}
