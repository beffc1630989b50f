#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/FrameCounters.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Math.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/core/WakeSignal.h"
#include "engine/core/Weak.h"

namespace engine {

class Object;
class Component;
class Behaviour;
class WorkerPool;
class DiskWriter;

// Stages of the frame that other engine layers hook into (see Engine::Step).
enum class FrameStage { Input, Animation, Layout, Render };

enum class ClockKind { Real, Manual };

struct EngineOptions {
    ClockKind clock = ClockKind::Real;
    unsigned workerThreads = 2;
    // Frames a background scene load takes before it counts as loaded.
    int sceneLoadFrames = 1;
};

// The engine: the object tree of the active scene and of the objects that survive scene
// changes, the frame loop, the clock, the scheduler of routines and tasks, the log, and the
// services other layers attach (HTTP, preferences, textures, UI). One per app run; tests make
// their own. Everything here is main-thread only, unless a comment says otherwise.
class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Log& GetLog() { return _log; }
    Scheduler& GetScheduler() { return *_scheduler; }
    const Clock& GetClock() const { return *_clock; }
    // The manual clock of a test engine; null with the real clock.
    ManualClock* GetManualClock() { return _manualClock; }

    // Game time at the start of the current frame.
    double Time() const { return static_cast<double>(_frameTime) / 1e9; }
    std::int64_t TimeNanos() const { return _frameTime; }
    double DeltaTime() const { return static_cast<double>(_deltaTime) / 1e9; }
    std::uint64_t FrameCount() const { return _frame; }
    // What the current frame held so far (cleared as each frame begins).
    FrameCounters& Counters() { return _counters; }

    // Debug builds: aborts, naming `call`, unless called on the thread that made the engine.
    void CheckMainThread(const char* call) const { _mainThread.Check(call); }

    // Runs one frame at the clock's current time.
    void Step();
    // Manual clock only: advances it by `dt` and steps, `frames` times.
    void StepFrames(int frames, double dt = 1.0 / 60.0);
    // Manual clock only: steps frames of `dt` until `seconds` of game time have passed.
    void RunFor(double seconds, double dt = 1.0 / 60.0);
    // Manual clock only: steps frames until `condition` holds; false if `maxSeconds` passed first.
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds, double dt = 1.0 / 60.0);

    // Scenes, by build index.
    void AddScene(int buildIndex, std::string name, SceneBuilder builder);
    // Replaces the active scene at once.
    Scene& LoadScene(int buildIndex);
    // Begins loading in the background; see SceneLoad.
    SceneLoad& LoadSceneAsync(int buildIndex);
    Scene* ActiveScene() const { return _activeScene.get(); }
    // A root object of the active scene (one is made on demand when no scene was loaded).
    Object& CreateObject(std::string name);
    // Finds an object by path among the roots of the active scene and the surviving objects.
    Object* Find(const std::string& path) const;
    std::vector<Object*> Roots() const;

    // Takes effect at once for everything observable; memory is freed at the end of the frame.
    void Destroy(Object& object);
    void Destroy(Component& component);

    // Hooks of other layers into the frame, called in the order added.
    void AddFrameHook(FrameStage stage, std::function<void()> hook);

    static constexpr std::int64_t NeverDue = Scheduler::NeverDue;
    // The game time at which the next frame has work, asked between frames: TimeNanos() (or
    // earlier) when the next frame is wanted at once (a scene load, a behaviour that animates,
    // a routine waiting for the next frame or on a condition that needs every frame, a result
    // or a write waiting to be handed over, anything a due source says), else the earliest
    // timed wait, delayed call or due source, else NeverDue. A frame loop may sleep until then,
    // woken early by Wake() and by the input and network it waits on.
    std::int64_t NextDueNanos() const;
    // Adds what another layer has due (its next moment in game time, or NeverDue): animations,
    // layout still to settle, events it delivers later.
    void AddDueSource(std::function<std::int64_t()> source);
    // Raised from any thread when work finished off the main thread waits for the next frame
    // (a worker's posted result, a completed write).
    WakeSignal& Wake() { return *_wake; }

    // Services that the layers above attach, one per type.
    template <class T>
    T& AddService(std::unique_ptr<T> service) {
        T& ref = *service;
        _services[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(service));
        _serviceOrder.push_back(std::type_index(typeid(T)));
        return ref;
    }
    template <class T>
    T* FindService() const {
        auto it = _services.find(std::type_index(typeid(T)));
        return it == _services.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& GetService() const;

    // The ordered writer of files off the main thread (made on first use); its completions are
    // delivered at each frame's input stage. Shared with whoever must outlive the engine's
    // services while queueing (the log's file).
    DiskWriter& Disk();
    std::shared_ptr<DiskWriter> SharedDisk();
    // The writer the app's own files go through, or null where they are written on the spot
    // (tests that step frames themselves and read the files at once). The runtime decides.
    DiskWriter* OffMainThreadWriter() { return _writesOffMainThread ? &Disk() : nullptr; }
    void SetWritesOffMainThread(bool on) { _writesOffMainThread = on; }

    // Thread-safe: runs `job` on a worker thread.
    void SubmitWork(std::function<void()> job);

    // Starts a task with no owner; its error goes to the log unless `onFinished` takes it.
    template <class T>
    std::uint64_t StartTask(Task<T> task, std::function<void(std::exception_ptr)> onFinished = {}) {
        Scheduler::StartOptions options;
        options.onFinished = std::move(onFinished);
        return _scheduler->Start(std::move(task), std::move(options));
    }

    void Quit(int exitCode = 0) {
        _quitRequested = true;
        _exitCode = exitCode;
    }
    bool QuitRequested() const { return _quitRequested; }
    int ExitCode() const { return _exitCode; }

    // The rect against which root objects are laid out (the canvas sets it).
    Rect RootRect() const { return _rootRect; }
    void SetRootRect(Rect rect) { _rootRect = rect; }

private:
    friend class Object;
    friend class Component;

    void RegisterBehaviour(Behaviour& behaviour);
    void ActivatePendingScene();
    void RunUpdates();
    void FreeDestroyed();
    void DestroyTree(Object& object);
    void DestroyComponentNow(Component& component);
    void DestroyAllObjects();
    void RunHooks(FrameStage stage);

    EngineOptions _options;
    [[no_unique_address]] MainThread _mainThread;
    Log _log;
    std::shared_ptr<WakeSignal> _wake = std::make_shared<WakeSignal>();
    std::unique_ptr<Clock> _clock;
    ManualClock* _manualClock = nullptr;
    std::unique_ptr<Scheduler> _scheduler;
    std::unique_ptr<WorkerPool> _workers;
    std::shared_ptr<DiskWriter> _disk;
    bool _writesOffMainThread = false;
    std::int64_t _frameTime = 0;
    std::int64_t _deltaTime = 0;
    std::uint64_t _frame = 0;
    FrameCounters _counters;
    bool _quitRequested = false;
    bool _endOfFrameWork = false;
    int _exitCode = 0;
    Rect _rootRect{0, 0, 720, 1280};

    std::map<int, std::pair<std::string, SceneBuilder>> _sceneBuilders;
    std::unique_ptr<Scene> _activeScene;
    std::unique_ptr<Scene> _persistent;
    std::vector<std::unique_ptr<Scene>> _retiredScenes;
    std::unique_ptr<SceneLoad> _pendingLoad;
    std::vector<std::unique_ptr<SceneLoad>> _finishedLoads;

    // Registered behaviours that have not started yet, and those that may still need Update
    // (a class without an Update of its own leaves this list after its first frame).
    std::vector<Weak<Behaviour>> _unstarted;
    std::vector<Weak<Behaviour>> _updaters;
    std::vector<std::pair<Object*, std::shared_ptr<LifeToken>>> _destroyedObjects;
    std::vector<std::pair<Object*, std::shared_ptr<LifeToken>>> _objectsWithDestroyedComponents;
    std::map<FrameStage, std::vector<std::function<void()>>> _hooks;
    std::vector<std::function<std::int64_t()>> _dueSources;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _services;
    std::vector<std::type_index> _serviceOrder;
};

template <class T>
T& Engine::GetService() const {
    T* service = FindService<T>();
    if (!service) throw std::logic_error(std::string("engine service missing: ") + typeid(T).name());
    return *service;
}

}  // namespace engine
