#pragma once

#include <cassert>
#include <memory>

namespace engine {

// The shared record of whether a target still exists. `alive` turns false the moment the
// target is destroyed (observable at once); `freed` turns true when its memory is released
// at the end of the frame.
struct LifeToken {
    bool alive = true;
    bool freed = false;
};

// Base of everything a Weak<T> can point at.
class Trackable {
public:
    Trackable() : _life(std::make_shared<LifeToken>()) {}
    Trackable(const Trackable&) = delete;
    Trackable& operator=(const Trackable&) = delete;
    virtual ~Trackable() {
        _life->alive = false;
        _life->freed = true;
    }

    // False once Destroy() was called on this target, even before its memory is freed.
    bool IsAlive() const { return _life->alive; }
    const std::shared_ptr<LifeToken>& LifeTokenOf() const { return _life; }
    // For the engine's Destroy only.
    void MarkDead() { _life->alive = false; }

private:
    std::shared_ptr<LifeToken> _life;
};

// A reference that may outlive its target: it reads empty once the target is destroyed.
template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* target) : _ptr(target), _life(target ? target->LifeTokenOf() : nullptr) {}
    Weak(T& target) : Weak(&target) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> Weak(const Weak<U>& other)
        : _ptr(other.Get()), _life(other.Get() ? other.Get()->LifeTokenOf() : nullptr) {}

    T* Get() const { return _life && _life->alive ? _ptr : nullptr; }
    T* operator->() const {
        T* p = Get();
        assert(p && "dereferencing an empty Weak");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() {
        _ptr = nullptr;
        _life.reset();
    }
    // True when both name the same target (or both are empty), alive or not.
    bool SameTarget(const Weak& other) const { return _ptr == other._ptr; }
    bool operator==(const T* p) const { return Get() == p; }

private:
    T* _ptr = nullptr;
    std::shared_ptr<LifeToken> _life;
};

}  // namespace engine
