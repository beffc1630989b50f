#include "engine/gfx/FrameDamage.h"

#include "engine/gfx/Texture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace engine::gfx {

namespace {

// A word at a time, each mixed through a multiply and a shift: some thousand quads hash twice a
// frame, so this stays cheap.
struct Hasher {
    std::uint64_t value = 0x9e3779b97f4a7c15ull;
    void Mix(std::uint64_t bits) {
        value = (value ^ bits) * 0xbf58476d1ce4e5b9ull;
        value ^= value >> 31;
    }
    // -0 and +0 hash alike: they are the same place.
    void Mix(float f) { Mix(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f + 0.0f))); }
    void Mix(const Vec2& v) { Mix(v.x), Mix(v.y); }
    void Mix(const Rect& r) { Mix(r.x), Mix(r.y), Mix(r.width), Mix(r.height); }
};

Rect Moved(const Rect& r, float dx, float dy) { return {r.x + dx, r.y + dy, r.width, r.height}; }

Rect Intersect(const Rect& a, const Rect& b) {
    const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

long long Area(const PixelRect& r) { return r.Empty() ? 0 : static_cast<long long>(r.width) * r.height; }

// The whole pixels a clip lets through, as the renderer's scissor rounds it.
PixelRect ScissorOf(const Rect& clip) {
    const long x0 = std::lround(clip.x), y0 = std::lround(clip.y);
    const long x1 = std::lround(clip.x + clip.width), y1 = std::lround(clip.y + clip.height);
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::max(0L, x1 - x0)),
            static_cast<int>(std::max(0L, y1 - y0))};
}

bool Whole(float f) { return std::isfinite(f) && std::round(f) == f; }

// Positions the UI computes through its transforms and a scroll view's normalised position carry
// rounding errors of up to a few thousandths of a pixel, which a move does not keep exactly:
// places closer than this are the same place, and a quad kept where the move took it counts as
// standing there (so the errors never add up past this). It is a few of the rasteriser's
// subpixel steps (1/256): the pixels kept are those of the quad at most that far away.
constexpr float kSamePlace = 1.0f / 64;
constexpr float kPlaceSteps = 16;

bool Near(float a, float b) { return std::abs(a - b) <= kSamePlace; }

bool Near(const Rect& a, const Rect& b) {
    return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.width, b.width) && Near(a.height, b.height);
}

// A place on a grid of 1/16 pixel, for hashing and voting; two places that are Near fall into
// the same step unless they straddle a step's edge (then they only fail to match).
std::int64_t Step(float f) { return std::llround(static_cast<double>(f) * kPlaceSteps); }

}  // namespace

void FrameDamage::Begin(int width, int height) {
    _now.width = width;
    _now.height = height;
    _now.quads.clear();
    _now.groups.assign(1, Group{{0, 0, static_cast<float>(width), static_cast<float>(height)}, {}});
    _clips.clear();
}

void FrameDamage::PushClip(const Rect& clip) {
    if (_clips.empty()) _now.groups.push_back({clip, {}});
    _clips.push_back(clip);
}

void FrameDamage::PopClip() {
    if (!_clips.empty()) _clips.pop_back();
}

void FrameDamage::Add(const DrawCommand& command, bool textureChanged) {
    Quad quad{command.kind,
              command.corners,
              command.uvs,
              command.color,
              command.texture ? command.texture->Id() : 0,
              command.cornerRadius,
              _clips.empty() ? _now.groups.front().outer : _clips.front(),
              _clips.size() >= 2,
              _clips.empty() ? _now.groups.front().outer : _clips.back(),
              textureChanged,
              0};
    quad.shape = ShapeHash(quad);
    _now.groups[_clips.empty() ? 0 : _now.groups.size() - 1].quads.push_back(_now.quads.size());
    _now.quads.push_back(quad);
}

FrameDamage::Plan FrameDamage::Finish() {
    Plan plan;
    bool comparable = _lastValid && _last.width == _now.width && _last.height == _now.height &&
                      _last.groups.size() == _now.groups.size();
    for (std::size_t g = 1; comparable && g < _now.groups.size(); ++g)
        comparable = _now.groups[g].outer == _last.groups[g].outer;
    if (comparable) {
        std::vector<PixelRect> damage;
        MatchGroup(_now.groups[0], _last.groups[0], 0, 0, damage);
        for (std::size_t g = 1; g < _now.groups.size(); ++g) {
            const Vec2 d = GuessMove(_now.groups[g], _last.groups[g]);
            const PixelRect viewport = Intersect(ScissorOf(_now.groups[g].outer), {0, 0, _now.width, _now.height});
            if (d.x == 0 && d.y == 0) {
                MatchGroup(_now.groups[g], _last.groups[g], 0, 0, damage);
            } else if (!plan.moved && Whole(d.x) && Whole(d.y) && !viewport.Empty()) {
                plan.moved = true;
                plan.move = {viewport, static_cast<int>(d.x), static_cast<int>(d.y)};
                MatchGroup(_now.groups[g], _last.groups[g], d.x, d.y, damage);
                DamageOverMove(g, viewport, plan.move.dx, plan.move.dy, damage);
            } else {
                damage.push_back(viewport);
            }
        }
        plan.redraw = Merge(std::move(damage));
        long long redrawn = 0;
        for (const PixelRect& r : plan.redraw) redrawn += Area(r);
        plan.whole = static_cast<double>(redrawn) > kMostRedrawn * _now.width * _now.height;
        if (plan.whole) plan.moved = false, plan.redraw.clear();
        // A kept quad shows where the last frame showed it, moved: the next frame compares with
        // that, so that the differences kSamePlace allows never add up.
        for (const Match& match : plan.whole ? std::vector<Match>{} : _matched) {
            Quad& quad = _now.quads[match.now];
            const Quad& was = _last.quads[match.before];
            const Vec2 d = match.move;
            for (int k = 0; k < 4; ++k) quad.corners[k] = {was.corners[k].x + d.x, was.corners[k].y + d.y};
            if (quad.nested) quad.inner = Moved(was.inner, d.x, d.y);
        }
        _matched.clear();
    }
    std::swap(_last, _now);
    _lastValid = true;
    return plan;
}

bool FrameDamage::SameMoved(const Quad& now, const Quad& before, float dx, float dy) {
    if (now.kind != before.kind || now.textureId != before.textureId || now.cornerRadius != before.cornerRadius ||
        !(now.color == before.color) || now.uvs != before.uvs || now.nested != before.nested ||
        !(now.outer == before.outer))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!Near(now.corners[i].x, before.corners[i].x + dx) || !Near(now.corners[i].y, before.corners[i].y + dy))
            return false;
    return !now.nested || Near(now.inner, Moved(before.inner, dx, dy));
}

std::uint64_t FrameDamage::ShapeHash(const Quad& quad) {
    Hasher h;
    h.Mix(static_cast<std::uint64_t>(quad.kind));
    h.Mix(quad.textureId);
    h.Mix(quad.cornerRadius);
    h.Mix(quad.color.r), h.Mix(quad.color.g), h.Mix(quad.color.b), h.Mix(quad.color.a);
    for (const Vec2& uv : quad.uvs) h.Mix(uv);
    const auto& c = quad.corners;
    for (float side : {c[1].x - c[0].x, c[1].y - c[0].y, c[3].x - c[0].x, c[3].y - c[0].y})
        h.Mix(static_cast<std::uint64_t>(Step(side)));
    return h.value;
}

std::uint64_t FrameDamage::PlaceHash(const Quad& quad, float dx, float dy) {
    Hasher h;
    h.Mix(quad.shape);
    h.Mix(static_cast<std::uint64_t>(Step(quad.corners[0].x + dx)));
    h.Mix(static_cast<std::uint64_t>(Step(quad.corners[0].y + dy)));
    h.Mix(quad.outer);
    return h.value;
}

PixelRect FrameDamage::Covered(const Quad& quad, float dx, float dy) const {
    float left = std::numeric_limits<float>::max(), top = left;
    float right = std::numeric_limits<float>::lowest(), bottom = right;
    for (const Vec2& c : quad.corners) {
        left = std::min(left, c.x + dx), right = std::max(right, c.x + dx);
        top = std::min(top, c.y + dy), bottom = std::max(bottom, c.y + dy);
    }
    // A pixel more on each side than the corners reach, whatever the rasteriser's rounding.
    const PixelRect bounds{static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(top)) - 1,
                           static_cast<int>(std::ceil(right) - std::floor(left)) + 2,
                           static_cast<int>(std::ceil(bottom) - std::floor(top)) + 2};
    const Rect clip = quad.nested ? Intersect(Moved(quad.inner, dx, dy), quad.outer) : quad.outer;
    return Intersect(Intersect(bounds, ScissorOf(clip)), {0, 0, _now.width, _now.height});
}

// The move most of the clip's content made: each of a few of its quads votes for every move
// that a quad of the same shape in the last frame would have made to stand where it stands.
// A wrong guess costs only time, since the match checks every quad.
Vec2 FrameDamage::GuessMove(const Group& now, const Group& before) const {
    if (now.quads.empty() || before.quads.empty()) return {0, 0};
    std::unordered_map<std::uint64_t, std::vector<Vec2>> shapes;
    shapes.reserve(before.quads.size());
    for (std::size_t i : before.quads) shapes[_last.quads[i].shape].push_back(_last.quads[i].corners[0]);
    constexpr std::size_t kVoters = 32, kCandidates = 16;
    std::unordered_map<std::uint64_t, std::pair<Vec2, int>> votes;
    const std::size_t stride = std::max<std::size_t>(1, now.quads.size() / kVoters);
    for (std::size_t k = 0; k < now.quads.size(); k += stride) {
        const Quad& quad = _now.quads[now.quads[k]];
        const auto found = shapes.find(quad.shape);
        if (found == shapes.end()) continue;
        for (std::size_t j = 0; j < std::min(kCandidates, found->second.size()); ++j) {
            const Vec2 d{static_cast<float>(Step(quad.corners[0].x - found->second[j].x)) / kPlaceSteps,
                         static_cast<float>(Step(quad.corners[0].y - found->second[j].y)) / kPlaceSteps};
            auto& vote = votes[static_cast<std::uint64_t>(Step(d.x)) * 0x100000001b3ull ^
                               static_cast<std::uint64_t>(Step(d.y))];
            vote.first = d;
            ++vote.second;
        }
    }
    Vec2 best{0, 0};
    int bestVotes = 0;
    for (const auto& [key, vote] : votes) {
        const auto& [d, count] = vote;
        if (count > bestVotes || (count == bestVotes && d.x == 0 && d.y == 0)) best = d, bestVotes = count;
    }
    return best;
}

// A flat colour over all of the area looks the same wherever the content under or over it moved.
bool FrameDamage::IsBackground(const Quad& quad, const Rect& area) {
    const auto& c = quad.corners;
    const bool square = c[0].y == c[1].y && c[1].x == c[2].x && c[2].y == c[3].y && c[3].x == c[0].x;
    const Rect rect{std::min(c[0].x, c[2].x), std::min(c[0].y, c[2].y), std::abs(c[2].x - c[0].x),
                    std::abs(c[2].y - c[0].y)};
    const Rect clip = quad.nested ? Intersect(quad.inner, quad.outer) : quad.outer;
    return quad.kind == DrawCommandKind::Quad && quad.textureId == 0 && quad.cornerRadius == 0 && square &&
           Intersect(rect, area) == area && Intersect(clip, area) == area;
}

Rect FrameDamage::AreaOf(const PixelRect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width), static_cast<float>(r.height)};
}

// In a moved clip, a background of the clip's own (one that does not move with the content) is
// matched where it stands.
void FrameDamage::MatchGroup(const Group& now, const Group& before, float dx, float dy,
                             std::vector<PixelRect>& damage) {
    const Rect area = AreaOf(Intersect(ScissorOf(now.outer), {0, 0, _now.width, _now.height}));
    const bool moved = dx != 0 || dy != 0;
    auto moveOf = [&](const Quad& quad) { return moved && IsBackground(quad, area) ? Vec2{0, 0} : Vec2{dx, dy}; };
    struct Bucket {
        std::vector<std::size_t> positions;
        std::size_t cursor = 0;
    };
    std::unordered_map<std::uint64_t, Bucket> places;
    places.reserve(before.quads.size());
    for (std::size_t k = 0; k < before.quads.size(); ++k) {
        const Quad& quad = _last.quads[before.quads[k]];
        const Vec2 d = moveOf(quad);
        places[PlaceHash(quad, d.x, d.y)].positions.push_back(k);
    }
    std::size_t next = 0;
    for (std::size_t i : now.quads) {
        const Quad& quad = _now.quads[i];
        std::size_t found = before.quads.size();
        if (auto it = places.find(PlaceHash(quad, 0, 0)); it != places.end() && !quad.changed) {
            Bucket& bucket = it->second;
            while (bucket.cursor < bucket.positions.size() && bucket.positions[bucket.cursor] < next) ++bucket.cursor;
            const Vec2 d = moveOf(quad);
            for (std::size_t j = bucket.cursor; j < bucket.positions.size(); ++j)
                if (SameMoved(quad, _last.quads[before.quads[bucket.positions[j]]], d.x, d.y)) {
                    found = bucket.positions[j];
                    bucket.cursor = j + 1;
                    break;
                }
        }
        if (found == before.quads.size()) {
            damage.push_back(Covered(quad, 0, 0));
            continue;
        }
        _matched.push_back({i, before.quads[found], moveOf(quad)});
        // What the last frame drew between the two matches is gone.
        for (; next < found; ++next) damage.push_back(CoveredBefore(before.quads[next], moveOf));
        next = found + 1;
    }
    for (; next < before.quads.size(); ++next) damage.push_back(CoveredBefore(before.quads[next], moveOf));
}

void FrameDamage::DamageOverMove(std::size_t movedGroup, const PixelRect& viewport, int dx, int dy,
                                 std::vector<PixelRect>& damage) const {
    // The rows and columns the move brings into the clip.
    if (dy > 0) damage.push_back({viewport.x, viewport.y, viewport.width, dy});
    if (dy < 0) damage.push_back({viewport.x, viewport.y + viewport.height + dy, viewport.width, -dy});
    if (dx > 0) damage.push_back({viewport.x, viewport.y, dx, viewport.height});
    if (dx < 0) damage.push_back({viewport.x + viewport.width + dx, viewport.y, -dx, viewport.height});
    const Rect area = AreaOf(viewport);
    auto background = [&](const Quad& quad) { return IsBackground(quad, area); };
    for (std::size_t g = 0; g < _now.groups.size(); ++g) {
        if (g == movedGroup) continue;
        for (std::size_t i : _now.groups[g].quads)
            if (!background(_now.quads[i])) damage.push_back(Intersect(Covered(_now.quads[i], 0, 0), viewport));
        // Where the last frame's pixels of it land once the clip's pixels are shifted.
        for (std::size_t i : _last.groups[g].quads) {
            if (background(_last.quads[i])) continue;
            PixelRect was = Intersect(Covered(_last.quads[i], 0, 0), viewport);
            if (was.Empty()) continue;
            was.x += dx, was.y += dy;
            damage.push_back(Intersect(was, viewport));
        }
    }
}

std::vector<PixelRect> FrameDamage::Merge(std::vector<PixelRect> rects) const {
    std::erase_if(rects, [](const PixelRect& r) { return r.Empty(); });
    // Those whose rows overlap become one band first: many small ones (the glyphs of a changed
    // text, say) cost a sort, not a search over every pair.
    std::sort(rects.begin(), rects.end(), [](const PixelRect& l, const PixelRect& r) { return l.y < r.y; });
    std::vector<PixelRect> bands;
    for (const PixelRect& r : rects) {
        if (!bands.empty() && r.y < bands.back().y + bands.back().height)
            bands.back() = Union(bands.back(), r);
        else
            bands.push_back(r);
    }
    rects = std::move(bands);
    // Then the pair whose union adds least merges until few are left.
    for (;;) {
        std::size_t a = 0, b = 0;
        long long cost = std::numeric_limits<long long>::max();
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const long long added = Area(Union(rects[i], rects[j])) - Area(rects[i]) - Area(rects[j]) +
                                        Area(Intersect(rects[i], rects[j]));
                if (added < cost) cost = added, a = i, b = j;
            }
        if (rects.size() <= kMaxRects && cost > 0) break;
        if (rects.size() < 2) break;
        rects[a] = Union(rects[a], rects[b]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
    }
    return rects;
}

}  // namespace engine::gfx
