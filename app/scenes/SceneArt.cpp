#include "app/scenes/SceneArt.h"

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
        case Kind::AppMark: return AppArt::AppMark(192);
        case Kind::Spinner: return AppArt::Spinner(96, Palette::SpinnerRgba);
        case Kind::Rating0: return AppArt::RatingStars(0, 32);
        case Kind::Rating1: return AppArt::RatingStars(1, 32);
        case Kind::Rating2: return AppArt::RatingStars(2, 32);
        case Kind::HeartFilled: return AppArt::Heart(64, true, Palette::HeartRgba);
        case Kind::HeartOutline: return AppArt::Heart(64, false, Palette::HeartOutlineRgba);
        case Kind::NoticeIcon: return AppArt::NoticeIcon(48, 0xffffffff);
        case Kind::SearchIcon: return AppArt::SearchIcon(64, Palette::PrimaryRgba);
        case Kind::DownloadsIcon: return AppArt::DownloadsIcon(64, Palette::PrimaryRgba);
    }
    return {};
}

const char* NameOf(SceneArt::Kind kind) {
    static constexpr std::array<const char*, KindCount> names = {
        "app-mark", "spinner", "rating-0", "rating-1", "rating-2", "heart-filled", "heart-outline", "notice-icon", "search-icon", "downloads-icon"};
    return names[static_cast<size_t>(kind)];
}

}  // namespace

engine::ui::Sprite SceneArt::Get(engine::Engine& engine, Kind kind) {
    static std::array<std::optional<engine::gfx::Image>, KindCount> drawn;
    auto& image = drawn[static_cast<size_t>(kind)];
    if (!image) image = Draw(kind);
    auto& store = engine::ui::UiSystem::Of(engine).Textures();
    return engine::ui::Sprite::Whole(NameOf(kind), store.CreatePixels(*image));
}
