#include "engine/core/Component.h"

#include "engine/core/Object.h"

namespace engine {

Engine& Component::GetEngine() const { return _object->GetEngine(); }

bool Component::IsActiveAndEnabled() const { return IsAlive() && _object && _object->ActiveInHierarchy(); }

}  // namespace engine
