#pragma once

#include "engine/core/Object.h"

// The component of type T on `object`, added first when the object has none: the components
// that need a label or a button on their own object never go without one.
template <class T>
T& RequireComponent(engine::Object& object) {
    if (T* existing = object.GetComponent<T>()) return *existing;
    return object.AddComponent<T>();
}
