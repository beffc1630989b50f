#pragma once

#include <cstdint>

#include "engine/core/Math.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

// Something that sets rects during the layout stage: a layout group or a size fitter. It runs
// only when dirty: when it is shown, when its settings or its own size changed since its last
// pass, or when what it measures changed. Within a frame controllers run parents first, and on
// one object the fitter before the group.
class LayoutController : public UiComponent {
public:
    // Asks for a pass at the next layout stage.
    void SetDirty();
    bool IsDirty() const { return _dirty; }
    // Passes run since creation; tests count them to see that nothing runs in a quiet frame.
    std::uint64_t PassCount() const { return _passes; }

protected:
    // Fitters run before the groups of their own object.
    virtual int OrderOnObject() const = 0;
    virtual void Run() = 0;
    // Compares the public settings with those of the last call and keeps them: the
    // settings are plain fields, so a change shows only by comparison.
    virtual bool SettingsChanged() = 0;

    void OnUiEnable() override;
    void OnUiDisable() override;

private:
    friend class UiSystem;
    bool _dirty = false;
    bool _listed = false;
    bool _active = false;
    Vec2 _lastSize{-1, -1};
    std::uint64_t _passes = 0;
};

}  // namespace engine::ui
