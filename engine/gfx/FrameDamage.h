#pragma once

#include "engine/gfx/DrawList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::gfx {

// What a frame must draw again, given the frame before it, the way a compositor damages only what
// changed. The renderer tells it the clips and every quad it draws (after culling and uploads, so
// a picture that waited for its upload counts as new); Finish compares them with the last
// frame's and plans the frame: the last frame kept where nothing changed, the content of one
// clip that moved by whole pixels (a scroll view's) shifted, and only the rest drawn again.
//
// A pixel is kept only when the quads that cover it are the same, in the same order, as those
// that covered it in the last frame (inside the moved clip: those that covered the pixel it
// comes from). A quad that changed, came or went damages where it stands and where it stood;
// inside the moved clip, what does not move with its content damages both places too, unless it
// is a flat colour over all of the clip (a background); the rows the move brings in are damaged.
// So a kept pixel is what drawing it again gives, and the plan draws what a full draw would, to
// within a sixty-fourth of a pixel of where the quads stand (see kSamePlace in the .cpp).
class FrameDamage {
public:
    // The moved clip: its rect, and how far its content moved since the last frame.
    struct Move {
        PixelRect viewport;
        int dx = 0, dy = 0;
    };
    struct Plan {
        // Draw everything: the first frame, a new size, other clips, or too much changed to keep.
        bool whole = true;
        bool moved = false;
        Move move;
        // What to draw again over the kept frame (none when nothing changed), at most kMaxRects.
        std::vector<PixelRect> redraw;
    };

    // Starts a frame of this size.
    void Begin(int width, int height);
    // The clips as the draw list pushes them, already intersected with the ones they are in.
    void PushClip(const Rect& clip);
    void PopClip();
    // One quad drawn, in draw order; `textureChanged` when its texture's pixels changed since the
    // last frame.
    void Add(const DrawCommand& command, bool textureChanged);
    // The plan for this frame against the last one; this frame becomes the last one.
    Plan Finish();
    // The next frame is drawn whole (the frame was drawn by other means meanwhile).
    void Forget() { _lastValid = false; }

    // Past this many rects the plan merges the nearest, since each costs a pass of the draw.
    static constexpr std::size_t kMaxRects = 4;
    // Past this share of the frame to draw again, the plan draws it whole.
    static constexpr double kMostRedrawn = 0.6;

private:
    struct Quad {
        DrawCommandKind kind;
        std::array<Vec2, 4> corners;
        std::array<Vec2, 4> uvs;
        Color color;
        std::uint64_t textureId;
        float cornerRadius;
        // The outermost clip it is in (the frame for none), and whether another one inside that
        // clips it too, then `inner`: the intersection of them all.
        Rect outer;
        bool nested;
        Rect inner;
        bool changed;
        // ShapeHash, made once.
        std::uint64_t shape;
    };
    struct Group {
        Rect outer;
        std::vector<std::size_t> quads;
    };
    struct Frame {
        int width = 0, height = 0;
        std::vector<Quad> quads;
        // Index 0 holds the quads outside every clip; the others one outermost clip each.
        std::vector<Group> groups;
    };

    // Whether `now` is `before` moved by (dx, dy) (its inner clip with it, its outer one kept).
    static bool SameMoved(const Quad& now, const Quad& before, float dx, float dy);
    static std::uint64_t ShapeHash(const Quad& quad);
    static bool IsBackground(const Quad& quad, const Rect& area);
    static Rect AreaOf(const PixelRect& rect);
    // Where a quad of the last frame lands once moved as `moveOf` says.
    template <class MoveOf>
    PixelRect CoveredBefore(std::size_t quad, const MoveOf& moveOf) const {
        const Vec2 d = moveOf(_last.quads[quad]);
        return Covered(_last.quads[quad], d.x, d.y);
    }
    static std::uint64_t PlaceHash(const Quad& quad, float dx, float dy);
    // Where the quad draws, moved by (dx, dy), in whole pixels of the frame.
    PixelRect Covered(const Quad& quad, float dx, float dy) const;
    Vec2 GuessMove(const Group& now, const Group& before) const;
    // Damages what the order-preserving match of the two groups leaves unmatched, on both sides.
    // The pairs it matched go to _matched.
    void MatchGroup(const Group& now, const Group& before, float dx, float dy, std::vector<PixelRect>& damage);
    // Damages, inside the moved clip, what is drawn there without being its content.
    void DamageOverMove(std::size_t movedGroup, const PixelRect& viewport, int dx, int dy,
                        std::vector<PixelRect>& damage) const;
    std::vector<PixelRect> Merge(std::vector<PixelRect> rects) const;

    Frame _now;
    Frame _last;
    bool _lastValid = false;
    std::vector<Rect> _clips;
    // This frame's quads matched with the last one's, and the move that took each there.
    struct Match {
        std::size_t now, before;
        Vec2 move;
    };
    std::vector<Match> _matched;
};

}  // namespace engine::gfx
