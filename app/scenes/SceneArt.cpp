#include "app/scenes/SceneArt.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/scenes/Palette.h"
#include "app/scenes/art/AppArt.h"
#include "engine/gfx/TextureStore.h"
#include "engine/ui/UiSystem.h"

namespace {

constexpr size_t KindCount = 10;

engine::gfx::Image Draw(SceneArt::Kind kind) {
    using Kind = SceneArt::Kind;
    switch (kind) {
        case Kind::AppMark:
            return AppArt::AppMark(192);
        case Kind::Spinner:
            return AppArt::Spinner(96, Palette::SpinnerRgba);
        case Kind::Rating0:
            return AppArt::RatingStars(0, 32);
        case Kind::Rating1:
            return AppArt::RatingStars(1, 32);
        case Kind::Rating2:
            return AppArt::RatingStars(2, 32);
        case Kind::HeartFilled:
            return AppArt::Heart(64, true, Palette::HeartRgba);
        case Kind::HeartOutline:
            return AppArt::Heart(64, false, Palette::HeartOutlineRgba);
        case Kind::NoticeIcon:
            return AppArt::NoticeIcon(48, 0xffffffff);
        case Kind::SearchIcon:
            return AppArt::SearchIcon(64, Palette::PrimaryRgba);
        case Kind::DownloadsIcon:
            return AppArt::DownloadsIcon(64, Palette::PrimaryRgba);
    }
    return {};
}

int PowerOfTwoAtLeast(int side) {
    int power = 1;
    while (power < side) power *= 2;
    return power;
}

// The picture in the top-left corner of a transparent one whose sides are powers of two. A
// software rasteriser compiles its sampling code afresh for each mix of sides that are and are
// not powers of two, tens of milliseconds each at the first draw: with every piece of art on
// such sides, one build serves them all. The sprite shows only the picture's own region.
engine::gfx::Image OnPowerOfTwoSides(const engine::gfx::Image& art) {
    engine::gfx::Image padded;
    padded.width = PowerOfTwoAtLeast(art.width);
    padded.height = PowerOfTwoAtLeast(art.height);
    if (padded.width == art.width && padded.height == art.height) return art;
    padded.pixels.assign(static_cast<size_t>(padded.width) * padded.height * 4, 0);
    const size_t row = static_cast<size_t>(art.width) * 4;
    for (int y = 0; y < art.height; ++y)
        std::copy_n(art.pixels.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    padded.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * padded.width * 4));
    return padded;
}

const char* NameOf(SceneArt::Kind kind) {
    static constexpr std::array<const char*, KindCount> names = {
        "app-mark",     "spinner",       "rating-0",    "rating-1",    "rating-2",
        "heart-filled", "heart-outline", "notice-icon", "search-icon", "downloads-icon"};
    return names[static_cast<size_t>(kind)];
}

}  // namespace

engine::ui::Sprite SceneArt::Get(engine::Engine& engine, Kind kind) {
    struct Drawn {
        engine::gfx::Image padded;
        int width = 0, height = 0;
    };
    static std::array<std::optional<Drawn>, KindCount> drawn;
    auto& art = drawn[static_cast<size_t>(kind)];
    if (!art) {
        const engine::gfx::Image image = Draw(kind);
        art = Drawn{OnPowerOfTwoSides(image), image.width, image.height};
    }
    auto& store = engine::ui::UiSystem::Of(engine).Textures();
    return engine::ui::Sprite::Region(NameOf(kind), store.CreatePixels(art->padded),
                                      {0, 0, static_cast<float>(art->width), static_cast<float>(art->height)});
}
