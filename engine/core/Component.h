#pragma once

#include <cstdint>

#include "engine/core/Weak.h"

namespace engine {

class Object;
class Engine;

// Something attached to an object. Controls of the UI and behaviours are components.
class Component : public Trackable {
public:
    virtual ~Component() = default;

    Object& GetObject() const { return *_object; }
    Engine& GetEngine() const;
    // True while the component is alive and its object is active in the hierarchy.
    bool IsActiveAndEnabled() const;

    // Creation step: as soon as the component exists on an object active in the hierarchy, or
    // when its object first becomes active in the hierarchy.
    virtual void OnCreate() {}
    // Each change of the object's active-in-hierarchy state, after the creation step.
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    // When the component or its object is destroyed (only if the creation step ran).
    virtual void OnDestroy() {}

    // The kinds this component is of, as bits made by NewKind: its object notes them when it is
    // attached (Object::MayHold), so that looking on every child of a long list for a component
    // of a kind few objects have costs no cast on the many that have none.
    virtual std::uint32_t Kinds() const { return 0; }
    // A bit of its own for a kind of component; there are 32.
    static std::uint32_t NewKind();

protected:
    Component() = default;

private:
    friend class Object;
    friend class Engine;
    Object* _object = nullptr;
    bool _created = false;
    bool _enabled = false;  // OnEnable ran without a matching OnDisable
};

}  // namespace engine
