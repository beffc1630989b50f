#pragma once

#include "engine/core/Math.h"
#include "engine/core/Weak.h"
#include "engine/ui/PointerHandlers.h"
#include "engine/ui/UiComponent.h"
#include "engine/ui/ValueEvent.h"

namespace engine {
class Object;
}

namespace engine::ui {

enum class MovementType {
    Unrestricted,
    // The content can be pulled past its edges and springs back when let go.
    Elastic,
    Clamped,
};

// A scroll view: a content rect moved inside a viewport that clips it, by dragging (with
// inertia once let go and rubber-band edges), the mouse wheel, or code. The content's anchored
// position is the scroll position. onValueChanged reports every change of it, whatever made
// it: a drag, inertia, the elastic return, the wheel, SetNormalizedPosition, or code writing
// the content's anchored position directly (seen at the next layout stage). It is raised at
// the layout stage after the layout pass, with the normalised position, so listeners read exact
// world corners; SetNormalizedPosition raises it at once.
class ScrollRect final : public UiComponent, public DragHandler, public ScrollHandler, public RaycastTarget {
public:
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    // Seconds the elastic return takes, roughly.
    float elasticity = 0.1f;
    bool inertia = true;
    // The fraction of the speed left after one second of inertia.
    float decelerationRate = 0.135f;
    // Content units one wheel notch moves.
    float scrollSensitivity = 40;
    ValueEvent<Vec2> onValueChanged;

    void SetContent(Object* content);
    Object* Content() const { return _content.Get(); }
    // The rect that shows the content and clips it; the scroll view's own object when unset.
    void SetViewport(Object* viewport);
    Object* Viewport() const;

    // 0 is the left or bottom edge of the content in view, 1 the right or top.
    Vec2 NormalizedPosition();
    void SetNormalizedPosition(Vec2 position);
    float HorizontalNormalizedPosition() { return NormalizedPosition().x; }
    float VerticalNormalizedPosition() { return NormalizedPosition().y; }
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedAxis(value, 0); }
    void SetVerticalNormalizedPosition(float value) { SetNormalizedAxis(value, 1); }

    // In content units (of the content's parent) a second.
    Vec2 Velocity() const { return _velocity; }
    void SetVelocity(Vec2 velocity) { _velocity = velocity; }
    void StopMovement() { _velocity = {0, 0}; }
    bool IsDragging() const { return _dragging; }
    // Held or still moving by itself (inertia, the elastic return): it needs the next frame.
    bool IsMoving() const { return _dragging || _velocity != Vec2{0, 0}; }

    bool IsRaycastTarget() const override { return true; }
    void OnInitializePotentialDrag(const PointerEvent& event) override;
    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;
    void OnScroll(const PointerEvent& event) override;

protected:
    void OnUiEnable() override;
    void OnUiDisable() override;

private:
    friend class UiSystem;
    // The layout stage: inertia and the elastic return, then the change report.
    void Step(float dt);
    bool UpdateBounds();
    Vec2 CalculateOffset(Vec2 viewDelta) const;
    void SetContentPosition(Vec2 position);
    void NotifyIfMoved();
    // The position changes are reported against.
    void ResetBaseline();
    void SetNormalizedAxis(float value, int axis);
    Vec2 ScreenToView(Vec2 screen) const;
    Vec2 ViewToParent(Vec2 v) const;
    Vec2 ParentToView(Vec2 v) const;
    bool AxisEnabled(int axis) const { return axis == 0 ? horizontal : vertical; }

    Weak<Object> _content;
    Weak<Object> _viewport;
    const Object* _clipObject = nullptr;
    Rect _viewBounds;
    Rect _contentBounds;
    Vec2 _velocity;
    bool _dragging = false;
    Vec2 _pointerStart;
    Vec2 _contentStart;
    Vec2 _previousPosition;
    Vec2 _notifiedPosition;
    bool _hasNotified = false;
};

}  // namespace engine::ui
