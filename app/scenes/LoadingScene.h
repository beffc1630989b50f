#pragma once

namespace engine {
class Scene;
}

// Build indices of the app's scenes.
constexpr int LoadingSceneIndex = 0;
constexpr int MainSceneIndex = 1;

// The loading scene: the app's mark and a spinner while the main scene loads behind it.
void BuildLoadingScene(engine::Scene& scene);
