/*
 * Draws shapes and gradients into one buffer of four bytes per pixel and flattens it to three
 * bytes per pixel on request. Circles turn a signed distance into a coverage and hand it to Blend,
 * which also clips to the canvas; rectangles take the same path at full coverage. The corner and
 * hole operations scale the stored alpha alone, so they act on what is already drawn, and drawing
 * afterwards can cover their effect.
 */
#include "tools/sample_content/Canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tools::sample_content {

namespace {

// Coverage of a pixel by a shape whose signed distance at the pixel centre is `distance`
// (negative inside), over a one-pixel ramp: a cheap, stable anti-aliased edge.
int Coverage(float distance) { return static_cast<int>(std::lround(std::clamp(0.5f - distance, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

Canvas::Canvas(int width, int height, Rgba fill)
    : _width(width), _height(height), _pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("canvas size must be positive");
    for (std::size_t i = 0; i < _pixels.size(); i += 4) {
        _pixels[i] = fill.r;
        _pixels[i + 1] = fill.g;
        _pixels[i + 2] = fill.b;
        _pixels[i + 3] = fill.a;
    }
}

// The caller must keep x and y inside the canvas, since nothing is checked here, unlike in Blend.
Rgba Canvas::At(int x, int y) const {
    const std::uint8_t* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Canvas::Blend(int x, int y, Rgba colour, int coverage) {
    if (x < 0 || y < 0 || x >= _width || y >= _height || coverage <= 0) return;
    std::uint8_t* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
    int sourceAlpha = colour.a * std::min(coverage, 255) / 255;
    int destAlpha = p[3];
    int outAlpha = sourceAlpha + destAlpha * (255 - sourceAlpha) / 255;
    // Nothing visible results, and mix would divide by zero.
    if (outAlpha == 0) return;
    auto mix = [&](std::uint8_t source, std::uint8_t dest) {
        int value = (source * sourceAlpha + dest * destAlpha * (255 - sourceAlpha) / 255) / outAlpha;
        // Rounding down in outAlpha can push the quotient past 255: with both alphas 1 and both
        // channels 255, outAlpha is 1 and value is 255 + 254 = 509.
        return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    };
    p[0] = mix(colour.r, p[0]);
    p[1] = mix(colour.g, p[1]);
    p[2] = mix(colour.b, p[2]);
    p[3] = static_cast<std::uint8_t>(outAlpha);
}

void Canvas::FillGradient(Rgba top, Rgba bottom) {
    for (int y = 0; y < _height; ++y) {
        // The first row gets exactly `top` and the last exactly `bottom`; with 5 rows t runs 0,
        // 63, 127, 191, 255. A single row takes `top`, which avoids dividing by zero.
        int t = _height > 1 ? y * 255 / (_height - 1) : 0;
        auto lerp = [t](std::uint8_t a, std::uint8_t b) {
            return static_cast<std::uint8_t>((a * (255 - t) + b * t) / 255);
        };
        Rgba row{lerp(top.r, bottom.r), lerp(top.g, bottom.g), lerp(top.b, bottom.b), lerp(top.a, bottom.a)};
        for (int x = 0; x < _width; ++x) {
            std::uint8_t* p = &_pixels[(static_cast<std::size_t>(y) * _width + x) * 4];
            p[0] = row.r;
            p[1] = row.g;
            p[2] = row.b;
            p[3] = row.a;
        }
    }
}

void Canvas::FillCircle(float centreX, float centreY, float radius, Rgba colour) {
    // The box is a pixel wider than the circle on each side so that the soft edge is not cut off.
    int x0 = static_cast<int>(std::floor(centreX - radius - 1));
    int x1 = static_cast<int>(std::ceil(centreX + radius + 1));
    int y0 = static_cast<int>(std::floor(centreY - radius - 1));
    int y1 = static_cast<int>(std::ceil(centreY + radius + 1));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float distance = std::hypot(x + 0.5f - centreX, y + 0.5f - centreY) - radius;
            Blend(x, y, colour, Coverage(distance));
        }
    }
}

// A zero or negative size draws nothing, and a translucent colour mixes with what is below.
void Canvas::FillRect(int x, int y, int width, int height, Rgba colour) {
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) Blend(column, row, colour, 255);
    }
}

void Canvas::CutRoundedCorners(float radius) {
    for (int y = 0; y < _height; ++y) {
        for (int x = 0; x < _width; ++x) {
            float px = x + 0.5f;
            float py = y + 0.5f;
            // Nearest point of the rectangle inset by the radius. Along straight edges only one
            // axis differs, so the outermost pixel is at distance -0.5 and keeps full alpha. The
            // radius must not exceed half of either side, as std::clamp needs ordered bounds.
            float cx = std::clamp(px, radius, _width - radius);
            float cy = std::clamp(py, radius, _height - radius);
            float distance = std::hypot(px - cx, py - cy) - radius;
            std::uint8_t& alpha = _pixels[(static_cast<std::size_t>(y) * _width + x) * 4 + 3];
            alpha = static_cast<std::uint8_t>(alpha * Coverage(distance) / 255);
        }
    }
}

void Canvas::PunchHole(float centreX, float centreY, float radius, std::uint8_t keep) {
    for (int y = 0; y < _height; ++y) {
        for (int x = 0; x < _width; ++x) {
            float distance = std::hypot(x + 0.5f - centreX, y + 0.5f - centreY) - radius;
            int inside = Coverage(distance);
            // Runs from 255 outside the circle to `keep` well inside it; with `keep` 0 and inside
            // 128 it is 127.
            int factor = 255 - inside * (255 - keep) / 255;
            std::uint8_t& alpha = _pixels[(static_cast<std::size_t>(y) * _width + x) * 4 + 3];
            alpha = static_cast<std::uint8_t>(alpha * factor / 255);
        }
    }
}

// The alpha of `background` is ignored. A channel of 200 at alpha 128 over black gives 100.
std::vector<std::uint8_t> Canvas::Rgb(Rgba background) const {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(_width) * _height * 3);
    for (std::size_t i = 0, j = 0; i < _pixels.size(); i += 4, j += 3) {
        int alpha = _pixels[i + 3];
        rgb[j] = static_cast<std::uint8_t>((_pixels[i] * alpha + background.r * (255 - alpha)) / 255);
        rgb[j + 1] = static_cast<std::uint8_t>((_pixels[i + 1] * alpha + background.g * (255 - alpha)) / 255);
        rgb[j + 2] = static_cast<std::uint8_t>((_pixels[i + 2] * alpha + background.b * (255 - alpha)) / 255);
    }
    return rgb;
}

}  // namespace tools::sample_content
