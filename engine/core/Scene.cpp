/*
 * Owns the root objects of a scene and finds objects from them by path, passing over destroyed
 * roots still in the list.
 */
#include "engine/core/Scene.h"

#include "engine/core/Object.h"

namespace engine {

Scene::Scene(Engine& engine, int buildIndex, std::string name)
    : _engine(engine), _buildIndex(buildIndex), _name(std::move(name)) {}

Scene::~Scene() = default;

Object& Scene::CreateRoot(std::string name) {
    auto root = std::make_unique<Object>(_engine, std::move(name));
    root->_scene = this;
    Object& ref = *root;
    _roots.push_back(std::move(root));
    return ref;
}

std::vector<Object*> Scene::Roots() const {
    std::vector<Object*> out;
    for (auto& r : _roots)
        if (r->IsAlive()) out.push_back(r.get());
    return out;
}

Object* Scene::Find(const std::string& path) const {
    auto slash = path.find('/');
    std::string first = path.substr(0, slash);
    for (auto& r : _roots) {
        if (!r->IsAlive() || r->Name() != first) continue;
        if (slash == std::string::npos) return r.get();
        // Roots may share a name, so a failed search goes on: "A/B" is found under the second A
        // when the first has no B.
        if (Object* found = r->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

}  // namespace engine
