#pragma once

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/core/Weak.h"

// Claims an ad controller's class-wide instance. A second controller of the same kind logs the
// warning and removes itself; the first one survives scene changes. False for the second.
template <class T>
bool ClaimControllerInstance(T& controller, engine::Weak<T>& instance,
                             const std::string& warningPrefix = "Instance of ") {
    engine::Object& object = controller.GetObject();
    if (instance) {
        controller.GetLog().Warning(warningPrefix + object.Name() + " already been created", &object);
        controller.GetEngine().Destroy(controller);
        return false;
    }
    instance = &controller;
    object.DontDestroyOnLoad();
    return true;
}
