/*
 * Edits the object tree and turns changes of effective activity into component callbacks. Each
 * object is owned by one list, its parent's children or its scene's roots, and moving it means
 * handing its unique_ptr from one list to another. Destroyed objects and components can stay in
 * these lists for a while, so lookups filter on IsAlive. Callbacks may change the tree while they
 * run, so the code that calls them holds weak references and tests the state again after each.
 */
#include "engine/core/Object.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/core/Engine.h"
#include "engine/core/Scene.h"

namespace engine {

Object::Object(Engine& engine, std::string name) : _engine(engine), _name(std::move(name)) {}

Object::~Object() = default;

Object& Object::CreateChild(std::string name) {
    _engine.CheckMainThread("Object::CreateChild");
    auto child = std::make_unique<Object>(_engine, std::move(name));
    child->_parent = this;
    child->_scene = _scene;
    Object& ref = *child;
    _children.push_back(std::move(child));
    ++_childrenVersion;
    return ref;
}

std::vector<std::unique_ptr<Object>>& Object::SiblingsContainer() {
    if (_parent) return _parent->_children;
    if (!_scene) throw std::logic_error("object without parent or scene: " + _name);
    return _scene->_roots;
}

void Object::SetParent(Object* newParent) {
    _engine.CheckMainThread("Object::SetParent");
    if (newParent == _parent) return;
    // Climbs from the new parent to its root before anything is changed, so a refused move leaves
    // the tree as it was. A null parent skips the loop.
    for (Object* p = newParent; p; p = p->_parent)
        if (p == this) throw std::invalid_argument("an object cannot become its own descendant");
    bool wasActive = ActiveInHierarchy();
    auto& from = SiblingsContainer();
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& o) { return o.get() == this; });
    // Ownership is taken out first: erasing the entry while it still held the pointer would
    // destroy this object in the middle of its own method.
    std::unique_ptr<Object> self = std::move(*it);
    from.erase(it);
    if (_parent) ++_parent->_childrenVersion;
    _parent = newParent;
    if (newParent) {
        ++newParent->_childrenVersion;
        _scene = newParent->_scene;
        newParent->_children.push_back(std::move(self));
    } else {
        _scene->_roots.push_back(std::move(self));
    }
    bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) OnHierarchyActiveChanged(nowActive);
}

// The index counts live siblings with this object already taken out; one past the end puts it
// last. With A, B (destroyed), C, D, moving D to 1 passes A, skips B and stops at C, giving A, B,
// D, C.
void Object::SetSiblingIndex(size_t index) {
    _engine.CheckMainThread("Object::SetSiblingIndex");
    auto& siblings = SiblingsContainer();
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& o) { return o.get() == this; });
    std::unique_ptr<Object> self = std::move(*it);
    siblings.erase(it);
    // Count only live siblings, as Children() does.
    size_t live = 0;
    auto pos = siblings.begin();
    for (; pos != siblings.end(); ++pos) {
        if (!(*pos)->IsAlive()) continue;
        if (live == index) break;
        ++live;
    }
    siblings.insert(pos, std::move(self));
    if (_parent) ++_parent->_childrenVersion;
}

std::vector<Object*> Object::Children() const {
    std::vector<Object*> out;
    out.reserve(_children.size());
    for (auto& c : _children)
        if (c->IsAlive()) out.push_back(c.get());
    return out;
}

size_t Object::ChildCount() const {
    return std::count_if(_children.begin(), _children.end(), [](const auto& c) { return c->IsAlive(); });
}

Object* Object::Child(size_t index) const {
    for (auto& c : _children) {
        if (!c->IsAlive()) continue;
        if (index == 0) return c.get();
        --index;
    }
    return nullptr;
}

Object* Object::FindChild(std::string_view name) const {
    for (auto& c : _children)
        if (c->IsAlive() && c->_name == name) return c.get();
    return nullptr;
}

// An empty path gives this object. For "a/b" the first round finds "a" and leaves "b", and the
// second finds "b" and stops. Among live siblings of the same name only the first is searched,
// with no return to the others.
Object* Object::Find(std::string_view path) const {
    const Object* current = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        current = current->FindChild(part);
        if (!current) return nullptr;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Object*>(current);
}

std::string Object::Path() const {
    if (!_parent) return _name;
    return _parent->Path() + "/" + _name;
}

bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->_parent)
        if (!o->_activeSelf || !o->IsAlive()) return false;
    return true;
}

void Object::SetActive(bool active) {
    _engine.CheckMainThread("Object::SetActive");
    if (_activeSelf == active || !IsAlive()) return;
    bool was = ActiveInHierarchy();
    _activeSelf = active;
    // The version moves even when an inactive ancestor means no callback will run, because it also
    // covers the children's own flags.
    if (_parent) ++_parent->_childrenVersion;
    bool now = ActiveInHierarchy();
    if (was != now) OnHierarchyActiveChanged(now);
}

// Collects the affected objects first and calls their components afterwards, so callbacks can't
// disturb the walk. Parents come before their children, in both directions.
void Object::OnHierarchyActiveChanged(bool nowActive) {
    // The objects whose state changes: this subtree, minus subtrees switched off on their own.
    std::vector<Weak<Object>> affected;
    std::function<void(Object&)> collect = [&](Object& o) {
        affected.emplace_back(&o);
        o.ForEachChild([&](Object& child) {
            if (child._activeSelf) collect(child);
        });
    };
    collect(*this);

    for (auto& weakObject : affected) {
        Object* o = weakObject.Get();
        // An earlier callback may have destroyed this object or switched it back; the nested
        // change has then made its own calls, and going on would contradict them.
        if (!o || o->ActiveInHierarchy() != nowActive) continue;
        std::vector<Weak<Component>> components;
        for (auto& c : o->_components)
            if (c->IsAlive()) components.emplace_back(c.get());
        for (auto& weak : components) {
            Component* c = weak.Get();
            if (!c || o->ActiveInHierarchy() != nowActive) continue;
            if (nowActive) {
                if (!c->_created) {
                    // Flags are set before their callback, so a nested activation from inside it
                    // doesn't run the same callback twice.
                    c->_created = true;
                    RunGuarded(_engine.GetLog(), o, [c] { c->OnCreate(); });
                }
                // OnCreate may have destroyed the component, deactivated the object or led to a
                // nested enable, hence all three tests.
                if (weak && !c->_enabled && o->ActiveInHierarchy()) {
                    c->_enabled = true;
                    RunGuarded(_engine.GetLog(), o, [c] { c->OnEnable(); });
                }
            } else {
                // Done before OnDisable, and also for a behaviour that isn't enabled.
                if (auto* b = dynamic_cast<Behaviour*>(c)) b->StopChains(true);
                if (c->_enabled) {
                    c->_enabled = false;
                    RunGuarded(_engine.GetLog(), o, [c] { c->OnDisable(); });
                }
            }
        }
    }
}

void Object::DontDestroyOnLoad() {
    if (_parent) throw std::logic_error("only a root object can survive scene changes: " + _name);
    if (_persistent) return;
    _persistent = true;
    Scene* target = _engine._persistent.get();
    if (_scene == target) return;
    auto& from = _scene->_roots;
    auto it = std::find_if(from.begin(), from.end(), [&](const auto& o) { return o.get() == this; });
    std::unique_ptr<Object> self = std::move(*it);
    from.erase(it);
    target->_roots.push_back(std::move(self));
    // Every object holds its own scene pointer, so moving the root alone would leave its
    // descendants pointing at the old scene.
    Walk([&](Object& o) { o._scene = target; });
}

std::vector<Component*> Object::Components() const {
    std::vector<Component*> out;
    for (auto& c : _components)
        if (c->IsAlive()) out.push_back(c.get());
    return out;
}

void Object::Walk(const std::function<void(Object&)>& visit) {
    visit(*this);
    // The child list is read after the visit, so children added by it are walked too.
    for (Object* child : Children()) child->Walk(visit);
}

void Object::Attach(std::unique_ptr<Component> component) {
    _engine.CheckMainThread("Object::AddComponent");
    Component& c = *component;
    c._object = this;
    _kinds |= c.Kinds();
    _components.push_back(std::move(component));
    if (auto* b = dynamic_cast<Behaviour*>(&c)) _engine.RegisterBehaviour(*b);
    // On an inactive object the callbacks wait until OnHierarchyActiveChanged finds it active.
    if (!ActiveInHierarchy()) return;
    Weak<Component> weak(&c);
    c._created = true;
    RunGuarded(_engine.GetLog(), this, [&c] { c.OnCreate(); });
    if (weak && ActiveInHierarchy() && !c._enabled) {
        c._enabled = true;
        RunGuarded(_engine.GetLog(), this, [&c] { c.OnEnable(); });
    }
}

void Object::EraseDestroyedComponents() {
    std::erase_if(_components, [](const std::unique_ptr<Component>& c) { return !c->IsAlive(); });
    // Rebuilt from the survivors, since components can share bits: with kinds 1 and 3, losing the
    // second must leave 1, not 0.
    _kinds = 0;
    for (auto& c : _components) _kinds |= c->Kinds();
}

}  // namespace engine
