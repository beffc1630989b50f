#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Event.h"
#include "engine/ui/Tween.h"
#include "engine/ui/UiComponent.h"

namespace engine::ui {

// Named triggers, each playing a set of tweens on its object's rect or alpha. A trigger
// starts its tweens from the values the properties have at that moment (unless a tween names
// its start), replacing whatever was playing; they advance with game time at the animation
// stage while the object is active, so a tween of 0.25 s is done at the first animation stage
// at least 0.25 s after the trigger. When the last tween of a trigger ends, State() names it,
// IsPlaying() turns false and onFinished is raised.
class Animator final : public UiComponent {
public:
    Event onFinished;

    void AddTrigger(std::string name, std::vector<Tween> tweens);
    // Throws std::invalid_argument for a name that was never added.
    void SetTrigger(std::string_view name);
    // Jumps the playing tweens to their end (raising onFinished).
    void Finish();
    // Stops where it is, without onFinished.
    void Stop();

    bool IsPlaying() const { return _playing; }
    // The trigger played last, "" before any.
    const std::string& State() const { return _state; }
    // Seconds since the trigger, as of the last animation stage.
    double Elapsed() const { return _elapsed; }

protected:
    void OnUiEnable() override;

private:
    friend class UiSystem;
    struct Trigger {
        std::string name;
        std::vector<Tween> tweens;
    };
    struct Track {
        Tween tween;
        Vec2 from;
    };
    void Advance(double dt);
    void Apply(const Track& track, float t);
    Vec2 Read(TweenProperty property) const;
    void Write(TweenProperty property, Vec2 value);

    std::vector<Trigger> _triggers;
    std::vector<Track> _tracks;
    std::string _state;
    bool _playing = false;
    double _elapsed = 0;
    double _length = 0;
    std::uint64_t _startFrame = 0;
    bool _listed = false;
};

}  // namespace engine::ui
