#pragma once

#include <cstdint>
#include <vector>

namespace engine {
class Scene;
}

constexpr int DemoSceneIndex = 100;

// The demo's pictures, made in code so that the demo needs no files: a PNG, a JPEG, and PKM 2.0
// containers of ETC2 RGB (ETC1 blocks) and of ETC2 RGBA8 with EAC alpha (a see-through ring).
struct DemoPictures {
    std::vector<std::uint8_t> png;
    std::vector<std::uint8_t> jpeg;
    std::vector<std::uint8_t> etcRgbPkm;
    std::vector<std::uint8_t> etcRgbaPkm;

    static const DemoPictures& Get();
};

// The engine's controls on one screen: a button that changes a label, a scroll list of 30
// rows, the four kinds of picture, an Arabic label and a layout that sizes itself to its
// content. Object names the scripted user and the tests go by: Canvas/TapButton,
// Canvas/TapCount, Canvas/List (rows Canvas/List/Viewport/Content/Row, Row#2, ...), and
// Canvas/Pictures/Png, Jpeg, EtcRgb, EtcRgba.
void BuildDemoScene(engine::Scene& scene);
