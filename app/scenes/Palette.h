/*
 * Compile-time colours in two forms: Color values for the fills and labels of the UI tree, and
 * packed unsigned numbers that SceneArt passes to the AppArt drawing functions.
 */
#pragma once

#include "engine/core/Math.h"

// The app's colours, in one place so that every screen speaks the same visual language.
namespace Palette {
using engine::Color;
inline constexpr Color Background = Color::Rgba8(0xF2F4F8ff);
inline constexpr Color Surface = Color::Rgba8(0xFFFFFFff);
inline constexpr Color Primary = Color::Rgba8(0x4C5BD4ff);
inline constexpr Color PrimaryDark = Color::Rgba8(0x3B47C4ff);
inline constexpr Color OnPrimary = Color::Rgba8(0xFFFFFFff);
inline constexpr Color TextPrimary = Color::Rgba8(0x1F2430ff);
inline constexpr Color TextSecondary = Color::Rgba8(0x6B7280ff);
inline constexpr Color Divider = Color::Rgba8(0xE3E6EEff);
inline constexpr Color TabIdle = Color::Rgba8(0xEEF0F7ff);
inline constexpr Color Badge = Color::Rgba8(0xFF6B3Dff);
inline constexpr Color PicturePlaceholder = Color::Rgba8(0xE4E8F2ff);
inline constexpr Color BannerStrip = Color::Rgba8(0xE8EBF2ff);
// The one Color here that is not opaque: its last byte, F2, is an alpha of 242 out of 255, about
// 95%, so what lies under the notice shows through faintly.
inline constexpr Color Notice = Color::Rgba8(0x2E3442F2);
inline constexpr Color OnNotice = Color::Rgba8(0xFFFFFFff);
// Repeats the number in Primary, as does PrimaryRgba; nothing ties the three together, so change
// them as one or the drawn icons stop matching the header and buttons.
inline constexpr unsigned SpinnerRgba = 0x4C5BD4ff;
inline constexpr unsigned PrimaryRgba = 0x4C5BD4ff;
inline constexpr Color Success = Color::Rgba8(0x1F9D55ff);
inline constexpr unsigned HeartRgba = 0xE5484Dff;
inline constexpr unsigned HeartOutlineRgba = 0x9AA1AEff;
}  // namespace Palette
