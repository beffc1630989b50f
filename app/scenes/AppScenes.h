#pragma once

namespace engine {
class Runtime;
}

// Registers every scene of the app with the runtime (Runtime::AddScene), the demo scene among
// them. The scene of the lowest build index is the one a run starts with unless --scene names
// another.
void RegisterAppScenes(engine::Runtime& runtime);
