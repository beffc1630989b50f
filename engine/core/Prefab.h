#pragma once

#include <functional>
#include <utility>

namespace engine {

class Object;

// A template: builds a fresh object tree under the given parent, wired the same way every
// time, and returns its root component.
template <class T>
class Prefab {
public:
    using Builder = std::function<T&(Object& parent)>;
    Prefab() = default;
    explicit Prefab(Builder builder) : _builder(std::move(builder)) {}

    T& Instantiate(Object& parent) const { return _builder(parent); }
    explicit operator bool() const { return static_cast<bool>(_builder); }

private:
    Builder _builder;
};

}  // namespace engine
