#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Engine;
class Object;

// The root objects of one loaded scene.
class Scene {
public:
    Scene(Engine& engine, int buildIndex, std::string name);
    ~Scene();

    Engine& GetEngine() const { return _engine; }
    int BuildIndex() const { return _buildIndex; }
    const std::string& Name() const { return _name; }

    Object& CreateRoot(std::string name);
    std::vector<Object*> Roots() const;
    // The root object at a "/"-separated path of names.
    Object* Find(const std::string& path) const;

private:
    friend class Engine;
    friend class Object;
    Engine& _engine;
    int _buildIndex;
    std::string _name;
    std::vector<std::unique_ptr<Object>> _roots;
};

using SceneBuilder = std::function<void(Scene&)>;

// A scene being loaded in the background. It activates, replacing the current scene, at the
// first frame where its loading has finished and activation is allowed.
class SceneLoad {
public:
    bool allowSceneActivation = false;
    bool IsLoaded() const { return _loaded; }
    bool IsDone() const { return _done; }
    float Progress() const { return _done ? 1.0f : (_loaded ? 0.9f : 0.0f); }
    int BuildIndex() const { return _buildIndex; }

private:
    friend class Engine;
    int _buildIndex = -1;
    int _framesLeft = 0;
    bool _loaded = false;
    bool _done = false;
};

}  // namespace engine
