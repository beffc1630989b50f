/*
 * Plays named sets of tweens on one object's position, scale or alpha. SetTrigger copies a
 * trigger's tweens into tracks, each with a fixed start value, and Advance then moves the shared
 * clock and writes every track whose delay has passed. Advance ends the run when the clock reaches
 * the longest track's end, and Finish gets there at once; both raise onFinished, while Stop and a
 * new trigger do not.
 */
#include "engine/ui/Animator.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiSystem.h"

namespace engine::ui {

// All tweens are checked before anything changes, so a throw leaves the triggers as they were. A
// known name has its tweens replaced; a run under way keeps its own copies.
void Animator::AddTrigger(std::string name, std::vector<Tween> tweens) {
    for (const Tween& tween : tweens)
        if (tween.duration < 0 || tween.delay < 0)
            throw std::invalid_argument("animator trigger '" + name + "' has a tween with a negative time");
    auto it = std::find_if(_triggers.begin(), _triggers.end(), [&](const Trigger& t) { return t.name == name; });
    if (it != _triggers.end())
        it->tweens = std::move(tweens);
    else
        _triggers.push_back({std::move(name), std::move(tweens)});
}

void Animator::SetTrigger(std::string_view name) {
    auto it = std::find_if(_triggers.begin(), _triggers.end(), [&](const Trigger& t) { return t.name == name; });
    if (it == _triggers.end()) throw std::invalid_argument("animator has no trigger '" + std::string(name) + "'");
    _tracks.clear();
    _length = 0;
    for (const Tween& tween : it->tweens) {
        // All start values are read before the first Apply, so no track starts from what another
        // has just written.
        _tracks.push_back({tween, tween.from.value_or(Read(tween.property))});
        // The run lasts until the latest end: tweens of 0.3 s, and of 0.2 s after a 0.25 s delay,
        // give 0.45.
        _length = std::max(_length, tween.delay + tween.duration);
    }
    _state = it->name;
    _playing = true;
    _elapsed = 0;
    _startFrame = GetEngine().FrameCount();
    // The first stage after the trigger shows the start values; time counts from there.
    for (const Track& track : _tracks)
        if (track.tween.delay == 0) Apply(track, 0);
}

void Animator::Finish() {
    if (!_playing) return;
    _elapsed = _length;
    for (const Track& track : _tracks) Apply(track, 1);
    // Cleared before the event, so a listener can call SetTrigger and the new run stays playing.
    _playing = false;
    onFinished.Invoke();
}

void Animator::Stop() { _playing = false; }

void Animator::OnUiEnable() { Ui().AddAnimator(*this); }

void Animator::Advance(double dt) {
    if (!_playing) return;
    // A trigger fired earlier in this frame has seen no time pass yet.
    if (GetEngine().FrameCount() != _startFrame) _elapsed += dt;
    for (const Track& track : _tracks) {
        if (_elapsed < track.tween.delay) continue;
        double duration = track.tween.duration;
        // With delay 0.1, duration 0.4 and 0.3 s elapsed, t is 0.5. The cap holds a finished track
        // at its end while longer ones run, and a zero duration jumps there without dividing by
        // zero.
        float t = duration <= 0 ? 1.0f : static_cast<float>(std::min(1.0, (_elapsed - track.tween.delay) / duration));
        Apply(track, t);
    }
    if (_elapsed >= _length) {
        _playing = false;
        onFinished.Invoke();
    }
}

void Animator::Apply(const Track& track, float t) {
    float k = ApplyEase(track.tween.ease, t);
    Write(track.tween.property, track.from + (track.tween.to - track.from) * k);
}

Vec2 Animator::Read(TweenProperty property) const {
    const Object& object = GetObject();
    switch (property) {
        case TweenProperty::AnchoredPosition:
            return object.Rect().anchoredPosition;
        case TweenProperty::Scale:
            return object.Rect().localScale;
        // Alpha travels in x. The order, group before graphic, must match Write, or a tween would
        // start from one component's alpha and change the other's.
        case TweenProperty::Alpha:
            if (auto* group = object.GetComponent<CanvasGroup>()) return {group->alpha, 0};
            if (auto* graphic = object.GetComponent<Graphic>()) return {graphic->color.a, 0};
            return {1, 0};
    }
    return {};
}

void Animator::Write(TweenProperty property, Vec2 value) {
    Object& object = GetObject();
    switch (property) {
        case TweenProperty::AnchoredPosition:
            object.Rect().anchoredPosition = value;
            break;
        case TweenProperty::Scale:
            object.Rect().localScale = value;
            break;
        case TweenProperty::Alpha:
            if (auto* group = object.GetComponent<CanvasGroup>())
                group->alpha = value.x;
            else if (auto* graphic = object.GetComponent<Graphic>())
                graphic->color.a = value.x;
            break;
    }
}

}  // namespace engine::ui
