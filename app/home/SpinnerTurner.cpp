/*
 * Turns all registered spinners from one list that every SpinnerTurner in the process shares. The
 * list holds weak references, so a destroyed spinner needs no Remove; Update drops the dead ones,
 * then turns those that are active and belong to its own engine. Nothing locks the list, so all
 * calls belong on one thread.
 */
#include "app/home/SpinnerTurner.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"

std::vector<engine::Weak<engine::Object>>& SpinnerTurner::Spinners() {
    static std::vector<engine::Weak<engine::Object>> spinners;
    return spinners;
}

void SpinnerTurner::Add(engine::Object& spinner) {
    auto& spinners = Spinners();
    // A spinner listed twice would be turned twice a frame, at double speed.
    for (const auto& s : spinners)
        if (s.Get() == &spinner) return;
    spinners.emplace_back(spinner);
}

void SpinnerTurner::Remove(engine::Object& spinner) {
    std::erase_if(Spinners(), [&](const auto& s) { return !s || s.Get() == &spinner; });
}

size_t SpinnerTurner::TurningCount() {
    auto& spinners = Spinners();
    return static_cast<size_t>(std::count_if(spinners.begin(), spinners.end(), [](const auto& s) { return bool(s); }));
}

bool SpinnerTurner::NeedsFrames() const {
    // The same test as in Update, but dead references may still be listed here, so each is checked
    // before use.
    for (const auto& s : Spinners())
        if (s && &s->GetEngine() == &GetEngine() && s->ActiveInHierarchy()) return true;
    return false;
}

void SpinnerTurner::Update() {
    auto& spinners = Spinners();
    std::erase_if(spinners, [](const auto& s) { return !s; });
    float step = degreesPerSecond * static_cast<float>(GetEngine().DeltaTime());
    for (const auto& s : spinners) {
        // Only this engine's spinners, and only those in view of the tree.
        if (&s->GetEngine() != &GetEngine() || !s->ActiveInHierarchy()) continue;
        float& angle = s->Rect().localRotation;
        // Keeps the angle between -360 and 360, as fmod keeps the sign: -359 less a step of 2 is
        // -361, which becomes -1.
        angle = std::fmod(angle - step, 360.0f);
    }
}
