#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/gfx/DrawList.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/InputEvent.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Preferences.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/RuntimeOptions.h"

namespace engine {

class FrameStats;

namespace net {
class HttpClient;
}
namespace gfx {
class GfxContext;
class Renderer;
class TextureStore;
}  // namespace gfx
namespace ui {
class UiSystem;
}

// One running app: the engine with the services of every layer attached (paths, settings,
// preferences, HTTP, textures, the GL context and renderer, the UI), its log going to stderr
// and to a file in the data folder, and the frame loop paced at 60 frames a second of real
// time, windowed or headless alike. Headless runs draw into an offscreen GL context; where no
// GL can be had at all, everything but drawing still runs. Headless on the real clock, that
// context (EGL surfaceless) opens and the renderer builds its programs on a helper thread
// (GfxContext::OpenOnHelper) while the frames go on undrawn; a context that fails to open there
// ends as one opened here does (a warning, no drawing) at the first frame after. Main thread only.
class Runtime {
public:
    static constexpr double FramePeriod = 1.0 / 60.0;
    // The folder of the data folder where the GL driver keeps the shader code it built.
    static constexpr const char* kShaderCacheFolder = "shader-cache";

    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Engine& GetEngine() { return *_engine; }
    const RuntimeOptions& Options() const { return _options; }
    const Paths& GetPaths() const { return _engine->GetService<Paths>(); }
    Settings& GetSettings() { return _engine->GetService<Settings>(); }
    Preferences& GetPreferences() { return _engine->GetService<Preferences>(); }
    net::HttpClient& GetHttp();
    gfx::TextureStore& GetTextures();
    ui::UiSystem& GetUi() { return *_ui; }
    std::string Language() const { return _language; }

    // Registers a scene with the engine under a name that --scene can pick.
    void AddScene(int buildIndex, std::string name, SceneBuilder builder);
    // Loads the scene the options name, or else the registered scene of the lowest build index.
    // Throws std::invalid_argument for an unknown name, std::logic_error when none is registered.
    void LoadStartScene();

    // Whether frames are drawn; false when no GL context could be opened (GraphicsError says why).
    // Waits for graphics still opening on the helper thread.
    bool CanDraw();
    const std::string& GraphicsError() const { return _graphicsError; }
    // The size of the screen (window or offscreen frame) in pixels.
    int ScreenWidth() const;
    int ScreenHeight() const;

    // An object's rect on the screen in pixels, origin top left: the bounds of its world corners.
    gfx::Rect ScreenRectOf(const Object& object) const;

    // Queues pointer input as if it came from the window (frame pixels, origin top left); it
    // goes down the UI's pointer path at the next frame's input stage.
    void PushInput(const gfx::InputEvent& event);

    // The last frame drawn, top row first. Throws std::runtime_error when frames are not drawn.
    gfx::Image ReadFrame();
    // The last frame as a PNG, written through a temporary file renamed into place.
    void SaveScreenshot(const std::string& path);

    // One frame. The scripted user and tests run on the manual clock, which advances by one
    // frame period first, so game time follows frames rather than the wall clock.
    void StepFrame();
    // Runs frames until the app quits, the frame budget of the options is spent, or
    // `afterFrame` (called after each frame) returns false; the exit code. Frames are paced at
    // 60 a second of real time, except for tests on the manual clock, which run flat out.
    // Between frames, when the engine has nothing due (Engine::NextDueNanos) and `nextStep`
    // (the game time the caller acts next, if given) is not near, the loop sleeps until the
    // earliest of them, woken at once by input, a finished transfer and work handed back from
    // other threads. The frame budget counts the periods slept through as frames; on the frame
    // clock of a scripted run they advance game time a period each, as frames would.
    int Run(const std::function<bool()>& afterFrame = {}, const std::function<std::int64_t()>& nextStep = {});
    // Runs the options' script when one is given, else frames as Run does; the exit code.
    int Main();

    // The scripted user's command the next frames serve (its line, 0 for none), for the frame
    // statistics.
    void NoteScriptLine(int line) { _scriptLine = line; }

    // The frame statistics of --frame-stats; null without it.
    FrameStats* GetFrameStats() { return _frameStats.get(); }
    // Flushes the frame statistics and prints their summary line to stderr (once; the
    // destructor does it when nobody did).
    void FinishFrameStats();

private:
    void OpenGraphics();
    // Graphics opened on the helper thread, once it is done (waiting for it with `wait`): a
    // context that did not open or a renderer that did not build leaves the app without
    // drawing, with the warning an open here gives.
    void SettleGraphics(bool wait);
    // Waits until the next frame is due (at the earliest `next`, the end of the period), for at
    // most `maxSkipped` periods more; moves `next` to the moment the next frame is due and returns
    // the whole periods slept through past it.
    long WaitBetweenFrames(std::chrono::steady_clock::time_point& next, const std::function<std::int64_t()>& nextStep,
                           long maxSkipped);

    RuntimeOptions _options;
    std::unique_ptr<Engine> _engine;
    std::string _language;
    gfx::GfxContext* _context = nullptr;
    gfx::Renderer* _renderer = nullptr;
    std::string _graphicsError;
    bool _graphicsPending = false;
    // Set on GL's helper thread as the start's warm-up ends: the frame that draws the first
    // screen comes at once.
    std::atomic<bool> _graphicsJustReady = false;
    ui::UiSystem* _ui = nullptr;
    std::map<int, std::string> _sceneNames;
    std::unique_ptr<FrameStats> _frameStats;
    int _scriptLine = 0;
};

}  // namespace engine
