#pragma once

// Forward declarations of the core types, so headers can name them without including them.
namespace engine {
class Engine;
class Object;
class Component;
class Behaviour;
class Scene;
class Log;
class Clock;
class Scheduler;
class Event;
template <class T>
class Weak;
template <class T>
class Task;
}  // namespace engine
