/*
 * Paints the app's small pictures in code, as four-byte-a-pixel images that start out transparent.
 * A drawing method makes a Painter, fills shapes from back to front at positions given mostly as
 * fractions of the size, and ends with Take, which gives the finished image away. Fill walks the
 * pixels of a shape's box, Coverage says how much of each pixel the shape takes, a shader gives
 * the colour at the pixel's centre, and Blend lays it over what is already there. Nothing is kept
 * between calls, so each picture depends on its arguments alone.
 */
#include "app/scenes/art/AppArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

constexpr float Pi = 3.14159265358979323846f;
// Coverage returns hits out of Samples * Samples and Fill divides by the same product, so the two
// stay in step if this changes.
constexpr int Samples = 4;  // per axis: 16 coverage samples a pixel

struct Rgba {
    float r, g, b, a;
    // Red is the top byte and alpha the lowest: 0xFFB400ff becomes r 1, g 180/255 (about 0.71), b
    // 0, a 1. A colour written without its alpha byte would shift every channel.
    static Rgba Of(unsigned rgba) {
        return {((rgba >> 24) & 0xff) / 255.0f, ((rgba >> 16) & 0xff) / 255.0f, ((rgba >> 8) & 0xff) / 255.0f,
                (rgba & 0xff) / 255.0f};
    }
    // Linear in all four channels, alpha included. t is not clamped; the gradients here pass a
    // pixel centre divided by the height, which stays between 0 and 1.
    Rgba Mix(const Rgba& o, float t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
    }
};

// A tiny painter: shapes are predicates over picture coordinates (y down, in pixels), their
// coverage found by supersampling, composited "source over" in straight alpha.
class Painter {
public:
    Painter(int width, int height) {
        // Checked before the pixels are allocated, so a zero, negative or huge size throws instead
        // of reaching the size arithmetic. The limit holds for the final width too: RatingStars
        // passes at height 1170 (width 4094) and throws at 1171 (width 4097).
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
            throw std::invalid_argument("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                                        " is outside 1..4096");
        _image.width = width;
        _image.height = height;
        _image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    }

    using Predicate = std::function<bool(float x, float y)>;
    using Shader = std::function<Rgba(float x, float y)>;
    // A shape and the box outside which it has no point, so small shapes cost little.
    struct Shape {
        Predicate inside;
        // The default box stands for "no bounds". Fill cuts it to the picture, and 1e9 still fits
        // an int, so the casts there are well defined.
        float x0 = -1e9f, y0 = -1e9f, x1 = 1e9f, y1 = 1e9f;
    };

    // The box is rounded outwards so that partly covered edge pixels are visited: 10.3 to 12.1
    // visits pixels 10, 11 and 12. A box smaller than its shape would cut the shape off, while one
    // too large only costs time.
    void Fill(const Shape& shape, const Shader& colour) {
        int px0 = std::max(0, static_cast<int>(std::floor(shape.x0)));
        int py0 = std::max(0, static_cast<int>(std::floor(shape.y0)));
        int px1 = std::min(_image.width, static_cast<int>(std::ceil(shape.x1)));
        int py1 = std::min(_image.height, static_cast<int>(std::ceil(shape.y1)));
        for (int py = py0; py < py1; ++py)
            for (int px = px0; px < px1; ++px) {
                int hits = Coverage(shape.inside, px, py);
                if (hits == 0) continue;
                Rgba c = colour(px + 0.5f, py + 0.5f);
                // Coverage scales the colour's own alpha, which is what softens the edges: alpha
                // 0.8 with 8 of 16 hits blends at 0.4.
                Blend(px, py, c, c.a * hits / float(Samples * Samples));
            }
    }
    void Fill(const Shape& shape, Rgba colour) {
        Fill(shape, [colour](float, float) { return colour; });
    }

    // Moves the pixels out, so this must be the last call on a painter; Blend would have nothing
    // left to index.
    engine::gfx::Image Take() { return std::move(_image); }

private:
    // Samples inside the shape of the pixel's 16. A pixel whose corners and centre agree lies
    // wholly on one side of every edge these pictures have, so it needs no more samples.
    static int Coverage(const Predicate& inside, int px, int py) {
        bool centre = inside(px + 0.5f, py + 0.5f);
        // The corner probes sit 0.02 inside the pixel, so an edge running exactly along a pixel
        // border does not count as crossing it. A uniform pixel costs five predicate calls, a
        // mixed one up to 21.
        bool same = inside(px + 0.02f, py + 0.02f) == centre && inside(px + 0.98f, py + 0.02f) == centre &&
                    inside(px + 0.02f, py + 0.98f) == centre && inside(px + 0.98f, py + 0.98f) == centre;
        if (same) return centre ? Samples * Samples : 0;
        int hits = 0;
        for (int sy = 0; sy < Samples; ++sy)
            for (int sx = 0; sx < Samples; ++sx)
                if (inside(px + (sx + 0.5f) / Samples, py + (sy + 0.5f) / Samples)) ++hits;
        return hits;
    }
    // Colours are stored unmultiplied, so the weighted sum is divided by the new alpha. White at
    // 0.5 over opaque black gives alpha 1 and channels of 128; over a transparent pixel the colour
    // stays pure white and only alpha drops to 0.5, so soft edges gain no dark fringe.
    void Blend(int x, int y, Rgba c, float alpha) {
        std::uint8_t* p = &_image.pixels[(static_cast<size_t>(y) * _image.width + x) * 4];
        float da = p[3] / 255.0f;
        float oa = alpha + da * (1 - alpha);
        auto channel = [&](int i, float s) {
            float d = p[i] / 255.0f;
            // With both alphas zero there is no colour to recover, and the test avoids dividing by
            // zero.
            float o = oa > 0 ? (s * alpha + d * da * (1 - alpha)) / oa : 0;
            p[i] = static_cast<std::uint8_t>(std::lround(std::clamp(o, 0.0f, 1.0f) * 255));
        };
        channel(0, c.r);
        channel(1, c.g);
        channel(2, c.b);
        p[3] = static_cast<std::uint8_t>(std::lround(std::clamp(oa, 0.0f, 1.0f) * 255));
    }
    engine::gfx::Image _image;
};

Painter::Shape RoundedBox(float x0, float y0, float x1, float y1, float radius) {
    // A radius above half the shorter side would turn the clamp limits below upside down, which
    // std::clamp does not allow. At exactly half, the short ends become semicircles, as in the bar
    // of NoticeIcon.
    radius = std::min({radius, (x1 - x0) / 2, (y1 - y0) / 2});
    auto inside = [=](float x, float y) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        // (cx, cy) is the nearest point of the box shrunk by the radius. Along the straight sides
        // one difference is zero and the test passes; only in the corners does the distance round
        // the shape off.
        float cx = std::clamp(x, x0 + radius, x1 - radius);
        float cy = std::clamp(y, y0 + radius, y1 - radius);
        float dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
    return {inside, x0, y0, x1, y1};
}

Painter::Shape Circle(float cx, float cy, float radius) {
    auto inside = [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
    return {inside, cx - radius, cy - radius, cx + radius, cy + radius};
}

// A shape over the whole picture.
Painter::Shape Everywhere(Painter::Predicate inside) { return {std::move(inside)}; }

// A convex polygon given counter-clockwise or clockwise; the sign of the first edge decides.
Painter::Shape ConvexPolygon(std::vector<std::array<float, 2>> points) {
    Painter::Shape shape;
    for (const auto& p : points) {
        // The first point replaces the "no bounds" default and later ones widen the box, so
        // coordinates must stay well below 1e8 in size.
        shape.x0 = shape.x0 < -1e8f ? p[0] : std::min(shape.x0, p[0]);
        shape.y0 = shape.y0 < -1e8f ? p[1] : std::min(shape.y0, p[1]);
        shape.x1 = shape.x1 > 1e8f ? p[0] : std::max(shape.x1, p[0]);
        shape.y1 = shape.y1 > 1e8f ? p[1] : std::max(shape.y1, p[1]);
    }
    shape.inside = [points = std::move(points)](float x, float y) {
        int sign = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            // The cross product's sign tells which side of the edge the point is on. For (0,0),
            // (4,0), (0,4) the point (1,1) gives 4, 8, 4 and is inside; (5,1) gives 4, then -8,
            // and is rejected.
            float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            // A point on an edge's line takes neither side, so borders count as inside and
            // polygons sharing an edge leave no gap between them.
            if (s == 0) continue;
            if (sign == 0)
                sign = s;
            else if (s != sign)
                return false;
        }
        return true;
    };
    return shape;
}

// A five-pointed star: the union of the five triangles from the centre to each point, and the
// inner pentagon, each convex.
Painter::Shape Star(float cx, float cy, float outer) {
    float inner = outer * 0.45f;
    std::array<std::array<float, 2>, 10> v{};
    for (int i = 0; i < 10; ++i) {
        // Corners are 36 degrees apart, starting straight up because y points down; even ones are
        // tips, odd ones the notches between them.
        float angle = -Pi / 2 + i * Pi / 5;
        float r = i % 2 == 0 ? outer : inner;
        v[i] = {cx + r * std::cos(angle), cy + r * std::sin(angle)};
    }
    std::vector<Painter::Predicate> parts;
    // Each part is a four-sided piece: notch, tip, next notch, centre. (i + 9) % 10 is the corner
    // before i, wrapping from 0 to 9. Splitting is needed because the whole star is not convex and
    // would fail the sign test.
    for (int i = 0; i < 10; i += 2) parts.push_back(ConvexPolygon({v[(i + 9) % 10], v[i], v[i + 1], {cx, cy}}).inside);
    auto inside = [parts = std::move(parts)](float x, float y) {
        for (const auto& part : parts)
            if (part(x, y)) return true;
        return false;
    };
    return {inside, cx - outer, cy - outer, cx + outer, cy + outer};
}

}  // namespace

engine::gfx::Image AppArt::AppMark(int size) {
    Painter p(size, size);
    float s = static_cast<float>(size);
    Rgba top = Rgba::Of(0x6A78F0ff), bottom = Rgba::Of(0x3B47C4ff);
    // The lambda may capture locals by reference because Fill finishes with it before returning.
    p.Fill(RoundedBox(0, 0, s, s, s * 0.22f), [&](float, float y) { return top.Mix(bottom, y / s); });

    // The shelf: a plank with two boxes standing on it and a third leaning on them.
    Rgba white = Rgba::Of(0xffffffff);
    Rgba soft = Rgba::Of(0xffffffc8);
    p.Fill(RoundedBox(s * 0.18f, s * 0.70f, s * 0.82f, s * 0.77f, s * 0.02f), white);
    p.Fill(RoundedBox(s * 0.22f, s * 0.40f, s * 0.44f, s * 0.68f, s * 0.03f), white);
    p.Fill(RoundedBox(s * 0.47f, s * 0.48f, s * 0.63f, s * 0.68f, s * 0.03f), soft);
    // The top edge is shifted left by h * lean, about 0.078 of the size, or 15 pixels at 192.
    float bx = s * 0.72f, by = s * 0.68f, w = s * 0.11f, h = s * 0.30f, lean = 0.26f;
    p.Fill(ConvexPolygon(
               {{bx - w / 2, by}, {bx + w / 2, by}, {bx + w / 2 - h * lean, by - h}, {bx - w / 2 - h * lean, by - h}}),
           white);
    // A download arrow on the first box says what the shelf is for.
    Rgba ink = Rgba::Of(0x4C5BD4ff);
    float ax = s * 0.33f;
    p.Fill(RoundedBox(ax - s * 0.025f, s * 0.45f, ax + s * 0.025f, s * 0.56f, s * 0.01f), ink);
    // The head starts at 0.54, above the stem's end at 0.56, so the two overlap without a seam.
    p.Fill(ConvexPolygon({{ax - s * 0.07f, s * 0.54f}, {ax + s * 0.07f, s * 0.54f}, {ax, s * 0.62f}}), ink);
    return p.Take();
}

engine::gfx::Image AppArt::Spinner(int size, unsigned rgba) {
    Painter p(size, size);
    float s = static_cast<float>(size), c = s / 2;
    float outer = s * 0.46f, inner = s * 0.34f;
    Rgba colour = Rgba::Of(rgba);
    // 300 degrees of ring, its opacity rising towards the head of the arc.
    auto along = [=](float x, float y) {
        // With y down the angle runs clockwise on screen from the left: t is 0.25 at the top, 0.5
        // at the right and 0.75 at the bottom.
        float angle = std::atan2(y - c, x - c);  // -pi..pi
        float t = (angle + Pi) / (2 * Pi);       // 0..1
        return t;
    };
    p.Fill(Everywhere([=](float x, float y) {
               float d2 = (x - c) * (x - c) + (y - c) * (y - c);
               return d2 <= outer * outer && d2 >= inner * inner && along(x, y) <= 300.0f / 360.0f;
           }),
           [=](float x, float y) {
               Rgba out = colour;
               // Opacity climbs from 0.15 at the tail to full at 300 degrees; at the top it is
               // 0.15 + 0.85 * 0.3, about 0.41.
               out.a *= 0.15f + 0.85f * along(x, y) / (300.0f / 360.0f);
               return out;
           });
    // A round head at the arc's end.
    float headAngle = -Pi + 2 * Pi * 300.0f / 360.0f;
    // The cap is centred in the middle of the ring and is as wide as the ring, at 120 degrees,
    // which is the lower left.
    float mid = (outer + inner) / 2;
    p.Fill(Circle(c + mid * std::cos(headAngle), c + mid * std::sin(headAngle), (outer - inner) / 2), colour);
    return p.Take();
}

engine::gfx::Image AppArt::RatingStars(int rating, int height) {
    if (rating < 0 || rating > 2) throw std::out_of_range("rating " + std::to_string(rating) + " is outside 0..2");
    // Three square cells and two gaps of a whole quarter height: 32 gives 112, with stars centred
    // at 16, 56 and 96. The gap below uses the same integer division, so the row fits for heights
    // not divisible by four.
    int width = height * 3 + height / 4 * 2;
    Painter p(width, height);
    float h = static_cast<float>(height), gap = static_cast<float>(height / 4);
    Rgba gold = Rgba::Of(0xFFB400ff), grey = Rgba::Of(0xD5D9E2ff);
    for (int i = 0; i < 3; ++i) {
        float cx = h / 2 + i * (h + gap);
        // The rating is zero-based, so 0 shows one gold star and 2 shows three. The centre sits a
        // little low, at 0.54, because a star reaches less far below its centre than above it.
        p.Fill(Star(cx, h * 0.54f, h * 0.5f), i <= rating ? gold : grey);
    }
    return p.Take();
}

engine::gfx::Image AppArt::PicturePlaceholder(int width, int height) {
    Painter p(width, height);
    float w = static_cast<float>(width), h = static_cast<float>(height);
    Rgba top = Rgba::Of(0xE9ECF5ff), bottom = Rgba::Of(0xDCE0EDff);
    p.Fill(Everywhere([](float, float) { return true; }), [&](float, float y) { return top.Mix(bottom, y / h); });
    // A faint mountain-and-sun motif: the universal sign for "a picture goes here".
    Rgba ink = Rgba::Of(0xC9CEDDff);
    // The sun is sized by the shorter side, so it keeps its proportion in wide and tall pictures
    // alike.
    float m = std::min(w, h);
    p.Fill(Circle(w * 0.62f, h * 0.38f, m * 0.07f), ink);
    p.Fill(ConvexPolygon({{w * 0.30f, h * 0.70f}, {w * 0.44f, h * 0.46f}, {w * 0.58f, h * 0.70f}}), ink);
    p.Fill(ConvexPolygon({{w * 0.46f, h * 0.70f}, {w * 0.57f, h * 0.54f}, {w * 0.70f, h * 0.70f}}), ink);
    return p.Take();
}

engine::gfx::Image AppArt::NoticeIcon(int size, unsigned rgba) {
    Painter p(size, size);
    float s = static_cast<float>(size);
    Rgba colour = Rgba::Of(rgba);
    p.Fill(Everywhere([=](float x, float y) {
               float d2 = (x - s / 2) * (x - s / 2) + (y - s / 2) * (y - s / 2);
               return d2 <= (s * 0.47f) * (s * 0.47f) && d2 >= (s * 0.38f) * (s * 0.38f);
           }),
           colour);
    p.Fill(RoundedBox(s * 0.45f, s * 0.24f, s * 0.55f, s * 0.58f, s * 0.05f), colour);
    p.Fill(Circle(s / 2, s * 0.71f, s * 0.06f), colour);
    return p.Take();
}

engine::gfx::Image AppArt::SearchIcon(int size, unsigned rgba) {
    Painter p(size, size);
    float s = static_cast<float>(size);
    Rgba colour = Rgba::Of(rgba);
    float cx = s * 0.42f, cy = s * 0.42f;
    p.Fill(Everywhere([=](float x, float y) {
               float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
               return d2 <= (s * 0.30f) * (s * 0.30f) && d2 >= (s * 0.21f) * (s * 0.21f);
           }),
           colour);
    // The handle, a thick stroke down to the lower right.
    p.Fill(Everywhere([=](float x, float y) {
               // Coordinates turned by 45 degrees: along is the distance moved on each axis, so
               // the handle runs from 0.62 to 0.86 on both. Its start is about 0.28 from the lens
               // centre, within the ring's 0.21 to 0.30, so the two join.
               float t = ((x - s * 0.62f) + (y - s * 0.62f)) / 2;
               float along = t, across = ((x - s * 0.62f) - (y - s * 0.62f)) / 2;
               return along >= 0 && along <= s * 0.24f && std::abs(across) <= s * 0.065f;
           }),
           colour);
    return p.Take();
}

engine::gfx::Image AppArt::DownloadsIcon(int size, unsigned rgba) {
    Painter p(size, size);
    float s = static_cast<float>(size);
    Rgba colour = Rgba::Of(rgba);
    p.Fill(RoundedBox(s * 0.44f, s * 0.12f, s * 0.56f, s * 0.52f, s * 0.03f), colour);
    // The head's top edge lies above the stem's end, and its tip at 0.72 leaves a gap before the
    // tray at 0.80.
    p.Fill(ConvexPolygon({{s * 0.26f, s * 0.46f}, {s * 0.74f, s * 0.46f}, {s * 0.5f, s * 0.72f}}), colour);
    p.Fill(RoundedBox(s * 0.16f, s * 0.80f, s * 0.84f, s * 0.90f, s * 0.04f), colour);
    return p.Take();
}

namespace {

// The classic heart curve, scaled to fill a unit box centred on (0, 0) with y down.
bool InsideHeart(float x, float y) {
    // The curve is defined with y up, hence the sign flip; 0.15 moves it within the box. On the
    // middle line it runs from y -0.36, the notch, to 0.6, the tip.
    float hx = x * 1.25f, hy = -(y * 1.25f) + 0.15f;
    float a = hx * hx + hy * hy - 0.36f;
    return a * a * a - hx * hx * hy * hy * hy * 0.6f <= 0;
}

}  // namespace

engine::gfx::Image AppArt::Heart(int size, bool filled, unsigned rgba) {
    Painter p(size, size);
    float s = static_cast<float>(size);
    // Maps pixels to -1..1 around the centre: at size 64, 32 becomes 0 and 48 becomes 0.5.
    auto unit = [s](float v) { return (v - s / 2) / (s * 0.5f); };
    float ring = 0.16f;  // outline thickness in unit coordinates
    p.Fill(Everywhere([=](float x, float y) {
               float ux = unit(x), uy = unit(y);
               if (!InsideHeart(ux, uy)) return false;
               if (filled) return true;
               // Outside a shrunken heart: the outline.
               float k = 1 / (1 - ring);
               // Enlarging the point by k is the same as shrinking the heart to 0.84. The 0.04
               // shift moves the hole down, so on the middle line the outline is about 0.10 thick
               // at the notch and 0.06 at the tip.
               return !InsideHeart(ux * k, (uy - 0.04f) * k);
           }),
           Rgba::Of(rgba));
    return p.Take();
}
