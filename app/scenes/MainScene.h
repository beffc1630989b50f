#pragma once

namespace engine {
class Scene;
}

// The main scene: the managers, the loading indicator and the main UI.
void BuildMainScene(engine::Scene& scene);
