#pragma once

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Weak.h"

namespace engine {

class Engine;
class Scene;
class Component;
class Behaviour;

// A node of the scene tree: name, tag, its own active flag, a parent, ordered children, a rect
// and components. A parent owns its children; the scene owns its roots.
class Object final : public Trackable {
public:
    Object(Engine& engine, std::string name);
    ~Object() override;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    const std::string& Tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }

    Engine& GetEngine() const { return _engine; }
    RectTransform& Rect() { return _rect; }
    const RectTransform& Rect() const { return _rect; }

    // Creates a child at the end of the children list. Its behaviours follow the rules of
    // AddComponent: they are created as soon as the child is active in the hierarchy.
    Object& CreateChild(std::string name);
    Object* Parent() const { return _parent; }
    // Moves this object under another parent (or to the roots of its scene), as the last child.
    void SetParent(Object* newParent);
    void SetSiblingIndex(size_t index);

    // Live children in order; destroyed ones are gone from here at once.
    std::vector<Object*> Children() const;
    // Calls visit(Object&) for each live child in order, copying nothing; the children must not
    // change meanwhile.
    template <class F>
    void ForEachChild(F&& visit) const {
        for (auto& c : _children)
            if (c->IsAlive()) visit(*c);
    }
    size_t ChildCount() const;
    // Changes whenever the live children, their order or their own active flags change: a
    // caller that compares lists of children skips the walk while it is the same.
    std::uint64_t ChildrenVersion() const { return _childrenVersion; }
    Object* Child(size_t index) const;
    Object* FindChild(std::string_view name) const;
    // Finds a descendant by a "/"-separated path of names, relative to this object.
    Object* Find(std::string_view path) const;
    // Names from the root down, joined by "/".
    std::string Path() const;

    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // Marks the object as one that survives scene changes (a root only).
    void DontDestroyOnLoad();
    bool SurvivesSceneChanges() const { return _persistent; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : _components)
            if (c->IsAlive())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Object* child : Children())
            if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (c->IsAlive())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    std::vector<Component*> Components() const;
    // Whether a component of one of these kinds (Component::Kinds) may be on the object: false
    // means none is; true, that one was attached and may still be there.
    bool MayHold(std::uint32_t kinds) const { return (_kinds & kinds) != 0; }

    // Visits this object and its live descendants depth first, parents before children.
    void Walk(const std::function<void(Object&)>& visit);

private:
    friend class Engine;
    friend class Scene;
    friend class Component;

    void Attach(std::unique_ptr<Component> component);
    void OnHierarchyActiveChanged(bool nowActive);
    std::vector<std::unique_ptr<Object>>& SiblingsContainer();
    void EraseDestroyedComponents();

    Engine& _engine;
    std::string _name;
    std::string _tag = "Untagged";
    bool _activeSelf = true;
    bool _persistent = false;
    std::uint32_t _kinds = 0;
    Object* _parent = nullptr;
    std::uint64_t _childrenVersion = 0;
    Scene* _scene = nullptr;
    std::vector<std::unique_ptr<Object>> _children;
    std::vector<std::unique_ptr<Component>> _components;
    RectTransform _rect{*this};
};

}  // namespace engine
