/*
 * Key presses reach Back() through a keyboard listener that is added in OnEnable() and removed in
 * OnDisable(). Back() asks the overlay hook first, then ranks the open screens by a drawing-order
 * key and runs the close function of the highest, and quits the engine when neither took the
 * press. Screens are held by weak reference, so one destroyed since AddScreen() is passed over.
 */
#include "app/ui/BackAction.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/ui/KeyboardRouter.h"
#include "engine/ui/UiSystem.h"

namespace {

// Where an object stands in drawing order: its sibling positions from its root down, roots in
// the engine's order. A later key draws above an earlier one.
std::vector<size_t> DrawOrder(engine::Engine& engine, const engine::Object& object) {
    std::vector<size_t> key;
    const engine::Object* at = &object;
    while (const engine::Object* parent = at->Parent()) {
        auto siblings = parent->Children();
        // The walk goes upwards, so positions are collected deepest first: child 2 of child 0 of
        // root 1 gives 2, 0, 1, which the reversal below turns into {1, 0, 2}.
        key.push_back(static_cast<size_t>(std::find(siblings.begin(), siblings.end(), at) - siblings.begin()));
        at = parent;
    }
    auto roots = engine.Roots();
    key.push_back(static_cast<size_t>(std::find(roots.begin(), roots.end(), at) - roots.begin()));
    std::reverse(key.begin(), key.end());
    return key;
}

}  // namespace

void BackAction::AddScreen(engine::Object& screen, std::function<void()> close, std::function<bool()> isOpen) {
    engine::Weak<engine::Object> weak(screen);
    if (!close)
        close = [weak] {
            if (weak) weak->SetActive(false);
        };
    if (!isOpen) isOpen = [weak] { return weak && weak->ActiveInHierarchy(); };
    _screens.push_back({weak, std::move(close), std::move(isOpen)});
}

bool BackAction::IsBackKey(const engine::ui::KeyEvent& key) {
    using engine::gfx::Key;
    if (key.key == Key::Back) return true;
    if (key.key == Key::Escape) return !key.Control() && !key.Alt() && !key.Shift();
    return key.key == Key::Left && key.Alt() && !key.Control();
}

bool BackAction::Back() {
    engine::Engine& engine = GetEngine();
    if (_overlay && _overlay()) return true;
    const Screen* top = nullptr;
    std::vector<size_t> topOrder;
    for (const Screen& screen : _screens) {
        if (!screen.object || !screen.isOpen()) continue;
        std::vector<size_t> order = DrawOrder(engine, *screen.object);
        // Vectors compare element by element and a prefix counts as smaller, so {1, 2} beats {1,
        // 0, 5}, and a child at {1, 2, 0} beats its parent at {1, 2}. On equal keys the screen
        // registered first stays on top.
        if (!top || order > topOrder) {
            top = &screen;
            topOrder = std::move(order);
        }
    }
    if (top) {
        // A copy: closing may add or drop screens.
        auto close = top->close;
        close();
        return true;
    }
    engine.GetLog().Info("Back on the home screen: ending the app");
    engine.Quit(0);
    return false;
}

BackAction* BackAction::Find(engine::Engine& engine) {
    for (engine::Object* root : engine.Roots())
        if (auto* action = root->GetComponentInChildren<BackAction>(true)) return action;
    return nullptr;
}

void BackAction::OnEnable() {
    auto& keyboard = engine::ui::UiSystem::Of(GetEngine()).Keyboard();
    _listener = keyboard.onKey.AddListener(*this, [this](const engine::ui::KeyEvent& key) {
        if (IsBackKey(key)) Back();
    });
    _listening = true;
}

void BackAction::OnDisable() {
    // Without a listener from OnEnable() there is no id to remove.
    if (!_listening) return;
    engine::ui::UiSystem::Of(GetEngine()).Keyboard().onKey.RemoveListener(_listener);
    _listening = false;
}
