#pragma once

#include <cstdint>
#include <vector>

namespace tools::sample_content {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// An RGBA picture in memory, rows top to bottom, with the few drawing operations the
// sample pictures need. Blending is "source over" with straight (not premultiplied) alpha.
class Canvas {
public:
    Canvas(int width, int height, Rgba fill);

    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::vector<std::uint8_t>& Pixels() const { return _pixels; }
    Rgba At(int x, int y) const;

    // Blends `colour` over the pixel with the given coverage (0 to 255); outside pixels are ignored.
    void Blend(int x, int y, Rgba colour, int coverage);
    // A vertical gradient from `top` to `bottom` over the whole canvas, replacing what was there.
    void FillGradient(Rgba top, Rgba bottom);
    void FillCircle(float centreX, float centreY, float radius, Rgba colour);
    void FillRect(int x, int y, int width, int height, Rgba colour);
    // Multiplies alpha by the coverage of a rounded rectangle the size of the canvas, so the
    // corners become transparent.
    void CutRoundedCorners(float radius);
    // Multiplies alpha inside a circle by `alpha` / 255, leaving a see-through hole.
    void PunchHole(float centreX, float centreY, float radius, std::uint8_t alpha);
    // The RGB bytes without alpha, composited over `background`.
    std::vector<std::uint8_t> Rgb(Rgba background) const;

private:
    int _width;
    int _height;
    std::vector<std::uint8_t> _pixels;
};

}  // namespace tools::sample_content
