/*
 * Moves a content rect inside a viewport by writing the content's anchored position, and reports
 * the moves. Dragging, the wheel and Step first call UpdateBounds, which stores both rects in the
 * viewport's space. CalculateOffset works from those stored rects, so they must be fresh, and
 * ViewToParent and ParentToView convert between that space and the one anchored positions use.
 * Drag and wheel handlers leave the reporting to Step, which also runs inertia and the elastic
 * return and measures the speed of a drag.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Object.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

namespace {

// Leaves out the translation, so it suits differences between points, not points.
Vec2 ApplyLinear(const Affine2& m, Vec2 v) { return {m.a * v.x + m.c * v.y, m.b * v.x + m.d * v.y}; }

Affine2 ParentWorld(const Object& object) {
    return object.Parent() ? object.Parent()->Rect().LocalToWorld() : Affine2{};
}

// How far a drag past the edge moves the content: less and less the further it goes.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    // Approaches viewSize but never reaches it: with a view of 100, an overstretch of 100 gives (1
    // - 1 / 1.55) * 100, about 35.5.
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

// A critically damped spring step towards target; velocity is read and updated, so the caller must
// keep it between steps.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // An elasticity of 0 would otherwise divide by zero below.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x), so a long frame damps more instead of making the spring unstable.
    float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // True when the step reached or passed the target from either side; stopping there prevents
    // oscillation.
    if ((target - current > 0) == (output > target)) {
        output = target;
        velocity = 0;
    }
    return output;
}

}  // namespace

void ScrollRect::OnUiEnable() {
    Ui().AddScrollRect(*this);
    // Remembers the object actually registered, because Viewport() may return another one by the
    // time the clip is removed. Non-null also marks the clip as registered.
    _clipObject = Viewport();
    Ui().AddClip(*_clipObject);
    // Moves made while disabled become the baseline and are not reported.
    ResetBaseline();
}

void ScrollRect::OnUiDisable() {
    _dragging = false;
    _velocity = {0, 0};
    if (_clipObject) Ui().RemoveClip(*_clipObject);
    _clipObject = nullptr;
}

// The new content's starting position becomes the baseline, so changing the content raises no
// event by itself.
void ScrollRect::SetContent(Object* content) {
    _content = content;
    _velocity = {0, 0};
    ResetBaseline();
}

void ScrollRect::ResetBaseline() {
    Object* content = _content.Get();
    _hasNotified = content != nullptr;
    if (content) {
        _notifiedPosition = content->Rect().anchoredPosition;
        _previousPosition = _notifiedPosition;
    }
}

void ScrollRect::SetViewport(Object* viewport) {
    // While disabled there is no clip to exchange; OnUiEnable will register the new viewport.
    bool registered = _clipObject != nullptr;
    if (registered) Ui().RemoveClip(*_clipObject);
    _viewport = viewport;
    _clipObject = nullptr;
    if (registered) {
        _clipObject = Viewport();
        Ui().AddClip(*_clipObject);
    }
}

Object* ScrollRect::Viewport() const {
    if (Object* viewport = _viewport.Get()) return viewport;
    return &GetObject();
}

// Returns false, leaving the old bounds in place, when there is no content.
bool ScrollRect::UpdateBounds() {
    Object* content = _content.Get();
    if (!content) return false;
    Object& view = *Viewport();
    _viewBounds = view.Rect().LocalRect();
    // Content directly in the viewport (the usual case) needs no inverse, so its edges come
    // out exact and the elastic return ends exactly on them.
    Affine2 contentToView = content->Parent() == &view
                                ? geometry::LocalMatrixIn(content->Rect(), _viewBounds)
                                : view.Rect().LocalToWorld().Inverse() * content->Rect().LocalToWorld();
    Rect bounds = geometry::TransformBounds(contentToView, content->Rect().LocalRect());
    // Content smaller than the view counts as filling it, anchored at its pivot, so that it
    // rests against the edge its pivot names.
    Vec2 pivot = content->Rect().pivot;
    for (int axis = 0; axis < 2; ++axis) {
        // With a view 100 wide, content 60 wide and pivot.x 0.5, the excess is 40: the left edge
        // moves out by 20 and the width becomes 100.
        float excess = geometry::Extent(_viewBounds, axis) - geometry::Extent(bounds, axis);
        if (excess <= 0) continue;
        if (axis == 0) {
            bounds.x -= excess * pivot.x;
            bounds.width += excess;
        } else {
            bounds.y -= excess * pivot.y;
            bounds.height += excess;
        }
    }
    _contentBounds = bounds;
    return true;
}

// Returns the shift, in view space, that brings the content back over the view after it has moved
// by delta. With a view from 0 to 100 and content from 0 to 300, a delta of 20 leaves a gap of 20
// on the left and gives -20. UpdateBounds has made the content at least as large as the view, so
// one correction per axis is enough.
Vec2 ScrollRect::CalculateOffset(Vec2 delta) const {
    Vec2 offset{0, 0};
    if (movementType == MovementType::Unrestricted) return offset;
    Vec2 min = _contentBounds.Min() + delta, max = _contentBounds.Max() + delta;
    Vec2 viewMin = _viewBounds.Min(), viewMax = _viewBounds.Max();
    if (horizontal) {
        if (min.x > viewMin.x)
            offset.x = viewMin.x - min.x;
        else if (max.x < viewMax.x)
            offset.x = viewMax.x - max.x;
    }
    if (vertical) {
        if (max.y < viewMax.y)
            offset.y = viewMax.y - max.y;
        else if (min.y > viewMin.y)
            offset.y = viewMin.y - min.y;
    }
    return offset;
}

Vec2 ScrollRect::ScreenToView(Vec2 screen) const { return Viewport()->Rect().LocalToWorld().Inverse().Apply(screen); }

Vec2 ScrollRect::ViewToParent(Vec2 v) const {
    Object* content = _content.Get();
    // A direct child's anchored position already uses the viewport's axes and units.
    if (!content || content->Parent() == Viewport()) return v;
    return ApplyLinear(ParentWorld(*content).Inverse(), ApplyLinear(Viewport()->Rect().LocalToWorld(), v));
}

Vec2 ScrollRect::ParentToView(Vec2 v) const {
    Object* content = _content.Get();
    if (!content || content->Parent() == Viewport()) return v;
    return ApplyLinear(Viewport()->Rect().LocalToWorld().Inverse(), ApplyLinear(ParentWorld(*content), v));
}

void ScrollRect::SetContentPosition(Vec2 position) {
    Object* content = _content.Get();
    if (!content) return;
    Vec2& current = content->Rect().anchoredPosition;
    // A locked axis keeps whatever position it has, even one outside the edges.
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    if (position == current) return;
    current = position;
    // The stored bounds describe the old position until this call.
    UpdateBounds();
}

void ScrollRect::NotifyIfMoved() {
    Object* content = _content.Get();
    if (!content) return;
    Vec2 position = content->Rect().anchoredPosition;
    if (!_hasNotified) {
        _notifiedPosition = position;
        _hasNotified = true;
        return;
    }
    if (position == _notifiedPosition) return;
    // Stored before the listeners run, so one that sets the position again does not report this
    // move twice.
    _notifiedPosition = position;
    onValueChanged.Invoke(NormalizedPosition());
}

void ScrollRect::Step(float dt) {
    Object* content = _content.Get();
    // Layout or other code may have moved either rect since the last step, so the bounds are
    // calculated anew.
    if (!content || !IsActiveAndEnabled() || !UpdateBounds()) return;
    // A zero dt skips the motion and the division by dt, but changes are still reported below.
    if (dt > 0) {
        Vec2 position = content->Rect().anchoredPosition;
        Vec2 offset = ViewToParent(CalculateOffset({0, 0}));
        // During a drag the pointer owns the position; an elastic return here would pull against
        // it.
        if (!_dragging && (offset != Vec2{0, 0} || _velocity != Vec2{0, 0})) {
            for (int axis = 0; axis < 2; ++axis) {
                float v = geometry::Axis(_velocity, axis);
                float p = geometry::Axis(position, axis);
                float o = geometry::Axis(offset, axis);
                // Rounding left by the transforms is no offset.
                if (std::fabs(o) < 1e-3f) o = 0;
                if (!AxisEnabled(axis)) {
                    v = 0;
                } else if (movementType == MovementType::Elastic && o != 0) {
                    float target = p + o;
                    // The speed left from inertia enters the spring, so a flick past the edge
                    // slows down and turns back smoothly.
                    p = SmoothDamp(p, target, v, elasticity, dt);
                    // Settle exactly, so that the return ends and stops reporting changes.
                    if (std::fabs(p - target) < 0.01f) {
                        p = target;
                        v = 0;
                    }
                } else if (inertia) {
                    // The power makes the decay independent of the frame rate: at 0.135, two steps
                    // of 0.5 s each keep about 0.367, together 0.135.
                    v *= std::pow(decelerationRate, dt);
                    // Exponential decay never reaches zero; without this cut-off IsMoving would
                    // keep asking for frames.
                    if (std::fabs(v) < 1) v = 0;
                    p += v * dt;
                } else {
                    v = 0;
                }
                geometry::SetAxis(_velocity, axis, v);
                geometry::SetAxis(position, axis, p);
            }
            // The bounds still belong to the old position, so the planned move is passed as the
            // delta and its excess taken back.
            if (movementType == MovementType::Clamped)
                position =
                    position + ViewToParent(CalculateOffset(ParentToView(position - content->Rect().anchoredPosition)));
            SetContentPosition(position);
        }
        if (_dragging && inertia) {
            Vec2 now = content->Rect().anchoredPosition;
            Vec2 measured = (now - _previousPosition) * (1 / dt);
            // Blends the measured speed in over several frames to smooth out jitter: a dt of 0.02
            // takes a fifth of the difference, 0.1 or more replaces the old value.
            float t = std::min(1.0f, dt * 10);
            _velocity = _velocity + (measured - _velocity) * t;
        }
    }
    // Must follow the speed measurement, which needs the position from the previous step.
    _previousPosition = content->Rect().anchoredPosition;
    NotifyIfMoved();
}

// Drops the inertia; content past an elastic edge still returns, since Step also acts on a
// non-zero offset.
void ScrollRect::OnInitializePotentialDrag(const PointerEvent&) { _velocity = {0, 0}; }

void ScrollRect::OnBeginDrag(const PointerEvent& event) {
    Object* content = _content.Get();
    if (!content || !IsActiveAndEnabled()) return;
    UpdateBounds();
    // Both starting points are kept so that OnDrag can work from the total movement instead of
    // adding up small ones.
    _pointerStart = ScreenToView(event.position);
    _contentStart = content->Rect().anchoredPosition;
    _dragging = true;
}

void ScrollRect::OnDrag(const PointerEvent& event) {
    Object* content = _content.Get();
    if (!_dragging || !content || !IsActiveAndEnabled()) return;
    UpdateBounds();
    Vec2 position = _contentStart + ViewToParent(ScreenToView(event.position) - _pointerStart);
    // The offset is that of the wanted position, so the delta is measured from where the content
    // is now.
    Vec2 offsetView = CalculateOffset(ParentToView(position - content->Rect().anchoredPosition));
    position = position + ViewToParent(offsetView);
    if (movementType == MovementType::Elastic) {
        // The content was just put back on its edge; subtracting the rubber lets it out again by
        // less. Pulled 100 past the left edge of a view 100 wide, the offset is -100, the rubber
        // about -35.5, and the content stays about 35.5 past the edge.
        Vec2 rubber{offsetView.x != 0 ? RubberDelta(offsetView.x, _viewBounds.width) : 0,
                    offsetView.y != 0 ? RubberDelta(offsetView.y, _viewBounds.height) : 0};
        position = position - ViewToParent(rubber);
    }
    SetContentPosition(position);
}

// The velocity is kept, so Step carries on with it as inertia.
void ScrollRect::OnEndDrag(const PointerEvent&) { _dragging = false; }

void ScrollRect::OnScroll(const PointerEvent& event) {
    Object* content = _content.Get();
    if (!content || !IsActiveAndEnabled()) return;
    UpdateBounds();
    // Wheel up shows what is above: the content moves down.
    Vec2 delta{-event.scrollDelta.x, -event.scrollDelta.y};
    // A view that scrolls along one axis also takes the wheel's other axis when that is the
    // larger: (3, 0) becomes (0, 3) in a vertical view.
    if (vertical && !horizontal && std::fabs(delta.x) > std::fabs(delta.y)) delta = {0, delta.x};
    if (horizontal && !vertical && std::fabs(delta.y) > std::fabs(delta.x)) delta = {delta.y, 0};
    Vec2 position = content->Rect().anchoredPosition + delta * scrollSensitivity;
    // Elastic views are held at their edges here too; the wheel does not stretch them.
    if (movementType != MovementType::Unrestricted)
        position = position + ViewToParent(CalculateOffset(ParentToView(position - content->Rect().anchoredPosition)));
    SetContentPosition(position);
}

Vec2 ScrollRect::NormalizedPosition() {
    if (!UpdateBounds()) return {0, 0};
    Vec2 result;
    for (int axis = 0; axis < 2; ++axis) {
        float contentSize = geometry::Extent(_contentBounds, axis), viewSize = geometry::Extent(_viewBounds, axis);
        float viewMin = geometry::Axis(_viewBounds.Min(), axis),
              contentMin = geometry::Axis(_contentBounds.Min(), axis);
        // With a view from 0 to 100 and content from -50 to 250, this is 50 / 200 = 0.25. Content
        // no larger than the view has nothing to divide by and gives 0 or 1. Content pulled past
        // an edge gives values outside 0 to 1.
        float value = contentSize <= viewSize ? (viewMin > contentMin ? 1.0f : 0.0f)
                                              : (viewMin - contentMin) / (contentSize - viewSize);
        geometry::SetAxis(result, axis, value);
    }
    return result;
}

// The axes are applied and reported one after the other, so changing both can raise two events,
// the first still with the old y.
void ScrollRect::SetNormalizedPosition(Vec2 position) {
    SetNormalizedAxis(position.x, 0);
    SetNormalizedAxis(position.y, 1);
}

void ScrollRect::SetNormalizedAxis(float value, int axis) {
    Object* content = _content.Get();
    if (!content || !UpdateBounds()) return;
    float hidden = geometry::Extent(_contentBounds, axis) - geometry::Extent(_viewBounds, axis);
    // Reverses NormalizedPosition: 0.25 with 200 hidden puts the content's lower edge 50 before
    // the view's. With nothing hidden, each value gives the same place.
    float wantedMin = geometry::Axis(_viewBounds.Min(), axis) - value * hidden;
    Vec2 viewDelta{0, 0};
    geometry::SetAxis(viewDelta, axis, wantedMin - geometry::Axis(_contentBounds.Min(), axis));
    Vec2 position = content->Rect().anchoredPosition + ViewToParent(viewDelta);
    Vec2 current = content->Rect().anchoredPosition;
    // Differences this small count as already there, and the velocity is then left alone.
    if (std::fabs(geometry::Axis(position, axis) - geometry::Axis(current, axis)) <= 0.01f) return;
    Vec2 next = current;
    geometry::SetAxis(next, axis, geometry::Axis(position, axis));
    // Written directly, not through SetContentPosition, so code can also move an axis that is
    // locked for the user.
    content->Rect().anchoredPosition = next;
    // Otherwise inertia would carry the content away from the position just set.
    geometry::SetAxis(_velocity, axis, 0);
    UpdateBounds();
    NotifyIfMoved();
}

}  // namespace engine::ui
