#include "engine/core/Engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Behaviour.h"
#include "engine/core/DiskWriter.h"
#include "engine/core/Object.h"
#include "engine/core/WorkerPool.h"

namespace engine {

Engine::Engine(EngineOptions options) : _options(options) {
    if (options.clock == ClockKind::Manual) {
        auto manual = std::make_unique<ManualClock>();
        _manualClock = manual.get();
        _clock = std::move(manual);
    } else {
        _clock = std::make_unique<RealClock>();
    }
    _scheduler = std::make_unique<Scheduler>(*this);
    _workers = std::make_unique<WorkerPool>(std::max(1u, options.workerThreads));
    _persistent = std::make_unique<Scene>(*this, -1, "SurvivingObjects");
    _frameTime = _clock->NowNanos();
}

Engine::~Engine() {
    // Worker jobs post back to the scheduler, so they finish first; then behaviours see their
    // destruction, the coroutine frames go (their locals may still refer to services), then
    // the objects, and the services last, newest first.
    _workers.reset();
    DestroyAllObjects();
    _scheduler.reset();
    _activeScene.reset();
    _persistent.reset();
    _retiredScenes.clear();
    for (auto it = _serviceOrder.rbegin(); it != _serviceOrder.rend(); ++it) _services.erase(*it);
    // Every queued write lands before the engine goes; the log's file may still hold the writer.
    if (_disk) _disk->Drain();
    _disk.reset();
}

DiskWriter& Engine::Disk() { return *SharedDisk(); }

std::shared_ptr<DiskWriter> Engine::SharedDisk() {
    if (!_disk) {
        _disk = std::make_shared<DiskWriter>(_scheduler.get(), &_log);
        _disk->SetWake(_wake);
    }
    return _disk;
}

void Engine::DestroyAllObjects() {
    for (Scene* scene : {_activeScene.get(), _persistent.get()}) {
        if (!scene) continue;
        for (Object* root : scene->Roots()) Destroy(*root);
    }
}

void Engine::SubmitWork(std::function<void()> job) { _workers->Submit(std::move(job)); }

void Engine::AddFrameHook(FrameStage stage, std::function<void()> hook) { _hooks[stage].push_back(std::move(hook)); }

void Engine::AddDueSource(std::function<std::int64_t()> source) { _dueSources.push_back(std::move(source)); }

std::int64_t Engine::NextDueNanos() const {
    const std::int64_t now = _frameTime;
    if (_pendingLoad || _quitRequested || _endOfFrameWork || (_disk && _disk->HasCompletions())) return now;
    // Hidden behaviours wait to be shown, which some frame's work does.
    for (const Weak<Behaviour>& weak : _unstarted)
        if (const Behaviour* b = weak.Get(); b && !b->_started && b->_created && b->GetObject().ActiveInHierarchy())
            return now;
    for (const Weak<Behaviour>& weak : _updaters)
        if (const Behaviour* b = weak.Get(); b && b->_updates && b->GetObject().ActiveInHierarchy() && b->NeedsFrames())
            return now;
    std::int64_t due = _scheduler->NextDueNanos(now);
    for (const auto& source : _dueSources) {
        if (due <= now) break;
        due = std::min(due, source());
    }
    return due;
}

void Engine::RunHooks(FrameStage stage) {
    auto it = _hooks.find(stage);
    if (it == _hooks.end()) return;
    for (size_t i = 0; i < it->second.size(); ++i) it->second[i]();
}

// One frame, top to bottom. The order is the contract the behaviours are written against.
void Engine::Step() {
    CheckMainThread("Engine::Step");
    std::int64_t now = _clock->NowNanos();
    _deltaTime = _frame == 0 ? 0 : now - _frameTime;
    _frameTime = now;
    ++_frame;
    _counters.BeginFrame();

    // Input: a scene whose activation was allowed replaces the current one first, so that its
    // behaviours start in this very frame; then work finished off the main thread resumes, and
    // the layers poll what came in (network, pointer). Writes that completed hand over their
    // outcomes here too.
    ActivatePendingScene();
    _scheduler->RunPosted();
    if (_disk) _disk->DeliverCompletions();
    RunHooks(FrameStage::Input);
    // Per-frame updates, each behaviour's start step before its first update.
    RunUpdates();
    // Routines whose wait is over: time, next frame, conditions, delayed calls.
    _scheduler->RunDue(_frameTime, _frame);
    // Animation moves rects before layout places them.
    RunHooks(FrameStage::Animation);
    // Layout runs before drawing, so world corners read after it are exact.
    RunHooks(FrameStage::Layout);
    RunHooks(FrameStage::Render);
    // Routines waiting for the end of the frame see it drawn.
    // What they change after the drawing shows in the next frame, which therefore comes.
    _endOfFrameWork = _scheduler->RunEndOfFrame(_frame) > 0;
    // Destroyed objects are freed last, when no engine code holds them on the stack.
    FreeDestroyed();
    _scheduler->Sweep();
}

void Engine::StepFrames(int frames, double dt) {
    if (!_manualClock) throw std::logic_error("StepFrames needs the manual clock");
    for (int i = 0; i < frames && !_quitRequested; ++i) {
        _manualClock->Advance(dt);
        Step();
    }
}

void Engine::RunFor(double seconds, double dt) {
    if (!_manualClock) throw std::logic_error("RunFor needs the manual clock");
    std::int64_t end = _manualClock->NowNanos() + SecondsToNanos(seconds);
    while (_manualClock->NowNanos() < end && !_quitRequested) {
        _manualClock->Advance(dt);
        Step();
    }
}

bool Engine::RunUntil(const std::function<bool()>& condition, double maxSeconds, double dt) {
    if (!_manualClock) throw std::logic_error("RunUntil needs the manual clock");
    std::int64_t end = _manualClock->NowNanos() + SecondsToNanos(maxSeconds);
    while (!condition()) {
        if (_manualClock->NowNanos() >= end || _quitRequested) return false;
        _manualClock->Advance(dt);
        Step();
    }
    return true;
}

void Engine::AddScene(int buildIndex, std::string name, SceneBuilder builder) {
    _sceneBuilders[buildIndex] = {std::move(name), std::move(builder)};
}

Scene& Engine::LoadScene(int buildIndex) {
    CheckMainThread("Engine::LoadScene");
    auto it = _sceneBuilders.find(buildIndex);
    if (it == _sceneBuilders.end()) throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    if (_activeScene) {
        for (Object* root : _activeScene->Roots()) Destroy(*root);
        _retiredScenes.push_back(std::move(_activeScene));
    }
    _activeScene = std::make_unique<Scene>(*this, buildIndex, it->second.first);
    it->second.second(*_activeScene);
    return *_activeScene;
}

SceneLoad& Engine::LoadSceneAsync(int buildIndex) {
    CheckMainThread("Engine::LoadSceneAsync");
    if (!_sceneBuilders.contains(buildIndex))
        throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    if (_pendingLoad) _finishedLoads.push_back(std::move(_pendingLoad));
    _pendingLoad = std::make_unique<SceneLoad>();
    _pendingLoad->_buildIndex = buildIndex;
    _pendingLoad->_framesLeft = std::max(1, _options.sceneLoadFrames);
    return *_pendingLoad;
}

void Engine::ActivatePendingScene() {
    if (!_pendingLoad) return;
    SceneLoad& load = *_pendingLoad;
    if (!load._loaded) {
        if (--load._framesLeft > 0) return;
        load._loaded = true;
    }
    if (!load.allowSceneActivation) return;
    auto finished = std::move(_pendingLoad);
    LoadScene(finished->_buildIndex);
    finished->_done = true;
    // The load record stays readable by whoever kept a reference to it.
    _finishedLoads.push_back(std::move(finished));
}

Object& Engine::CreateObject(std::string name) {
    CheckMainThread("Engine::CreateObject");
    if (!_activeScene) _activeScene = std::make_unique<Scene>(*this, -1, "Untitled");
    return _activeScene->CreateRoot(std::move(name));
}

std::vector<Object*> Engine::Roots() const {
    std::vector<Object*> roots;
    if (_activeScene) roots = _activeScene->Roots();
    for (Object* o : _persistent->Roots()) roots.push_back(o);
    return roots;
}

Object* Engine::Find(const std::string& path) const {
    auto slash = path.find('/');
    std::string first = path.substr(0, slash);
    for (Object* root : Roots()) {
        if (root->Name() != first) continue;
        if (slash == std::string::npos) return root;
        if (Object* found = root->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

void Engine::RegisterBehaviour(Behaviour& behaviour) {
    _unstarted.emplace_back(&behaviour);
    _updaters.emplace_back(&behaviour);
}

void Engine::RunUpdates() {
    // Behaviours added during this stage wait for the next frame; index access stays valid
    // while the lists grow. Only behaviours still to start are looked at for Start, and only
    // those whose class has an Update of its own stay in the update list, so that the
    // thousands of cards and controls with neither left to do cost a frame nothing.
    const size_t pending = _unstarted.size();
    const size_t count = _updaters.size();
    for (size_t i = 0; i < pending; ++i) {
        Behaviour* b = _unstarted[i].Get();
        if (!b || b->_started || !b->_created || !b->GetObject().ActiveInHierarchy()) continue;
        b->_started = true;
        RunGuarded(_log, &b->GetObject(), [b] { b->Start(); });
    }
    size_t kept = 0;
    for (size_t i = 0; i < _unstarted.size(); ++i) {
        Behaviour* b = _unstarted[i].Get();
        if (i < pending && (!b || b->_started)) continue;
        if (kept != i) _unstarted[kept] = std::move(_unstarted[i]);
        ++kept;
    }
    _unstarted.resize(kept);

    for (size_t i = 0; i < count; ++i) {
        Behaviour* b = _updaters[i].Get();
        if (!b || !b->_updates || !b->_started || !b->GetObject().ActiveInHierarchy()) continue;
        RunGuarded(_log, &b->GetObject(), [b] { b->Update(); });
    }
    kept = 0;
    for (size_t i = 0; i < _updaters.size(); ++i) {
        Behaviour* b = _updaters[i].Get();
        if (i < count && (!b || !b->_updates)) continue;
        if (kept != i) _updaters[kept] = std::move(_updaters[i]);
        ++kept;
    }
    _updaters.resize(kept);
}

void Engine::Destroy(Object& object) {
    CheckMainThread("Engine::Destroy(Object)");
    if (!object.IsAlive()) return;
    if (Object* parent = object.Parent()) ++parent->_childrenVersion;
    _destroyedObjects.emplace_back(&object, object.LifeTokenOf());
    DestroyTree(object);
}

void Engine::DestroyTree(Object& root) {
    // Everything in the tree reads as destroyed before any callback runs, so a callback
    // cannot reach a half-destroyed sibling.
    std::vector<Object*> objects;
    root.Walk([&](Object& o) { objects.push_back(&o); });
    std::vector<Component*> components;
    for (Object* o : objects) {
        for (auto& c : o->_components)
            if (c->IsAlive()) components.push_back(c.get());
    }
    for (Object* o : objects) o->MarkDead();
    for (Component* c : components) DestroyComponentNow(*c);
}

void Engine::DestroyComponentNow(Component& component) {
    component.MarkDead();
    if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) {
        behaviour->StopChains(false);
        _scheduler->CancelDelayedCalls(behaviour);
    }
    if (component._enabled) {
        component._enabled = false;
        RunGuarded(_log, component._object, [&] { component.OnDisable(); });
    }
    if (component._created) RunGuarded(_log, component._object, [&] { component.OnDestroy(); });
}

void Engine::Destroy(Component& component) {
    CheckMainThread("Engine::Destroy(Component)");
    if (!component.IsAlive()) return;
    Object& object = component.GetObject();
    _objectsWithDestroyedComponents.emplace_back(&object, object.LifeTokenOf());
    DestroyComponentNow(component);
}

void Engine::FreeDestroyed() {
    auto objectsWithComponents = std::move(_objectsWithDestroyedComponents);
    _objectsWithDestroyedComponents.clear();
    for (auto& [object, life] : objectsWithComponents) {
        if (life->alive) object->EraseDestroyedComponents();
    }

    // A destroyed object is freed by erasing it from its container; one whose parent is also
    // destroyed goes with that parent. Each container is swept once, however many of its
    // children went, so freeing a long listing stays linear.
    auto destroyed = std::move(_destroyedObjects);
    _destroyedObjects.clear();
    std::vector<std::vector<std::unique_ptr<Object>>*> containers;
    for (auto& [object, life] : destroyed) {
        if (life->freed) continue;
        Object* parent = object->Parent();
        if (parent && !parent->IsAlive()) continue;
        containers.push_back(&object->SiblingsContainer());
    }
    std::sort(containers.begin(), containers.end());
    containers.erase(std::unique(containers.begin(), containers.end()), containers.end());
    for (auto* container : containers)
        std::erase_if(*container, [](const std::unique_ptr<Object>& o) { return !o->IsAlive(); });

    for (auto& scene : _retiredScenes) scene->_roots.clear();
    _retiredScenes.clear();
    std::erase_if(_unstarted, [](const Weak<Behaviour>& b) { return !b; });
    std::erase_if(_updaters, [](const Weak<Behaviour>& b) { return !b; });
}

}  // namespace engine
