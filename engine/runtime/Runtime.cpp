#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/gfx/GfxContext.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/Renderer.h"
#include "engine/gfx/TextureStore.h"
#include "engine/net/HttpClient.h"
#include "engine/core/Object.h"
#include "engine/platform/Language.h"
#include "engine/runtime/FrameStats.h"
#include "engine/runtime/ScriptRunner.h"
#include "engine/ui/Geometry.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/UiSystem.h"

namespace engine {

Runtime::Runtime(RuntimeOptions options) : _options(std::move(options)) {
    // A path that cannot be written is refused before anything else starts.
    if (!_options.frameStatsFile.empty()) _frameStats = std::make_unique<FrameStats>(_options.frameStatsFile);
    EngineOptions engineOptions;
    // A scripted run's waits count frames of game time, so they mean the same on a slow machine.
    bool frameClock = _options.manualClock || !_options.scriptFile.empty();
    engineOptions.clock = frameClock ? ClockKind::Manual : ClockKind::Real;
    _engine = std::make_unique<Engine>(engineOptions);
    Log& log = _engine->GetLog();
    auto stderrSink = std::make_shared<StderrSink>();
    if (!_options.manualClock) log.AddSink(stderrSink);

    Paths paths = Paths::Resolve(_options.dataDir, _options.installDir);
    auto fileSink = std::make_shared<FileSink>(paths.dataDir + "/modshelf.log");
    // The app's files are written off the main thread, in order; tests that step frames
    // themselves read them at once, so they keep writing on the spot unless they ask.
    const bool offMainThread = _options.writesOffMainThread.value_or(!_options.manualClock);
    _engine->SetWritesOffMainThread(offMainThread);
    if (offMainThread) {
        fileSink->SetWriter(_engine->SharedDisk());
        stderrSink->SetWriter(_engine->SharedDisk());
    }
    if (fileSink->IsOpen()) log.AddSink(fileSink);
    _engine->AddService(std::make_unique<Paths>(paths));

    Settings settings = _options.configFile.empty() ? Settings() : Settings::FromFile(_options.configFile);
    if (!_options.settings.empty()) settings.Validate(_options.settings);
    _engine->AddService(std::make_unique<Settings>(std::move(settings)));
    _engine->AddService(std::make_unique<Preferences>(paths.dataDir + "/preferences.json", log))
        .AttachWriter(_engine->OffMainThreadWriter());
    _language = DeviceLanguage(_options.language);
    if (std::string known = KnownLanguageName(_options.language); !known.empty()) _language = known;
    if (std::string warning = UnknownLanguageWarning(_options.language); !warning.empty()) log.Warning(warning);

    net::HttpClientSettings httpSettings = _options.http;
    if (!httpSettings.writer) httpSettings.writer = _engine->OffMainThreadWriter();
    net::HttpClient& http = _engine->AddService(std::make_unique<net::HttpClient>(httpSettings));
    _engine->AddFrameHook(FrameStage::Input, [&http] { http.Poll(); });

    // Services go newest first: the UI before the renderer, the renderer before the context,
    // and all of them before the store their textures live in.
    gfx::TextureStore& textures = _engine->AddService(std::make_unique<gfx::TextureStore>());
    OpenGraphics();
    ui::UiSystemOptions uiOptions;
    uiOptions.screenWidth = _options.width;
    uiOptions.screenHeight = _options.height;
    // The UI polls the window's input (quit and resize included) and draws at the render stage.
    _ui = &ui::UiSystem::Install(*_engine, uiOptions);
    _ui->AttachGraphics(_context, _renderer);
    // Tests run frames flat out: they go on while the software renderer catches up.
    _ui->SetSkipDrawsWhenBehind(_options.manualClock);
    // Records of textures destroyed this frame go once this frame's draw list is drawn.
    _engine->AddFrameHook(FrameStage::Render, [&textures] { textures.FreeDestroyed(); });
    textures.SetCounters(&_engine->Counters());
}

Runtime::~Runtime() {
    try {
        FinishFrameStats();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
}

void Runtime::FinishFrameStats() {
    if (!_frameStats) return;
    auto stats = std::move(_frameStats);
    std::cerr << stats->Finish() << "\n";
}

void Runtime::OpenGraphics() {
    if (_options.noGraphics) {
        _graphicsError = "drawing is off";
        return;
    }
    // The GL driver keeps the shader code it builds among the app's own files, as a phone's
    // driver does, so that a later start draws without building it again; an environment that
    // names another folder for it, or turns it off (as the tests do), has its way.
    if (!std::getenv("MESA_SHADER_CACHE_DIR") && !std::getenv("MESA_SHADER_CACHE_DISABLE"))
        setenv("MESA_SHADER_CACHE_DIR", (_engine->GetService<Paths>().dataDir + "/" + kShaderCacheFolder).c_str(), 1);
    // The software rasteriser (Mesa's llvmpipe, where there is no GPU) compiles every shader
    // state with LLVM's optimiser, which is most of the 60-80 ms a first start spends building
    // the first screens' states; our shaders are a few operations each, and frames drawn with
    // the code unoptimised take hardly longer (a 10,000-entry scroll: median 1.30 -> 1.41 ms,
    // p99 2.76 -> 2.95 ms), while the first screen comes some 35 ms sooner. GPU drivers do not
    // read it; a GALLIVM_PERF of the environment has its way.
    if (!std::getenv("GALLIVM_PERF")) setenv("GALLIVM_PERF", "nopt", 1);
    auto context = std::make_unique<gfx::GfxContext>();
    gfx::ContextOptions contextOptions;
    contextOptions.width = _options.width;
    contextOptions.height = _options.height;
    contextOptions.headless = _options.headless;
    WakeSignal& wake = _engine->Wake();
    // Headless on the real clock, the context (EGL surfaceless) opens and the renderer builds
    // its programs on a helper thread, while the engine, the scenes and the first frames
    // (undrawn) go on; the next frame comes as soon as that thread is done, and SettleGraphics
    // takes its outcome. SDL's video drivers, a window's or the offscreen one, start on the
    // main thread only: a window, and the tests' manual clock, open here as before.
    _graphicsPending = _options.headless && !_options.manualClock;
    if (_graphicsPending) {
        context->OpenOnHelper(contextOptions, [&wake] { wake.Notify(); });
    } else if (!context->Open(contextOptions)) {
        _graphicsError = context->Error();
        _engine->GetLog().Warning("No GL context, running without drawing: " + _graphicsError);
        return;
    }
    _context = &_engine->AddService(std::move(context));
    try {
        _renderer = &_engine->AddService(std::make_unique<gfx::Renderer>(*_context, GetTextures()));
        // The app's first frames build the shaders' code on a helper thread while its start goes
        // on; tests that step frames themselves draw every frame they step, as they always have.
        _renderer->SetWarmUp(!_options.manualClock, [this, &wake] {
            _graphicsJustReady = true;
            wake.Notify();
        });
    } catch (const std::exception& e) {
        _graphicsError = e.what();
        _engine->GetLog().Warning("No renderer, running without drawing: " + _graphicsError);
        _context = nullptr;
        _graphicsPending = false;
    }
}

void Runtime::SettleGraphics(bool wait) {
    if (!_graphicsPending || (!wait && _context->IsLent())) return;
    _graphicsPending = false;
    _context->MakeCurrent();
    if (!_context->IsOpen()) {
        _graphicsError = _context->Error();
        _engine->GetLog().Warning("No GL context, running without drawing: " + _graphicsError);
    } else if (!_renderer->Error().empty()) {
        _graphicsError = _renderer->Error();
        _engine->GetLog().Warning("No renderer, running without drawing: " + _graphicsError);
    } else {
        return;
    }
    _renderer = nullptr;
    _context = nullptr;
    _ui->AttachGraphics(nullptr, nullptr);
}

void Runtime::AddScene(int buildIndex, std::string name, SceneBuilder builder) {
    _sceneNames[buildIndex] = name;
    _engine->AddScene(buildIndex, std::move(name), std::move(builder));
}

void Runtime::LoadStartScene() {
    if (_sceneNames.empty()) throw std::logic_error("no scene is registered");
    if (_options.scene.empty()) {
        _engine->LoadScene(_sceneNames.begin()->first);
        return;
    }
    std::string known;
    for (const auto& [index, name] : _sceneNames) {
        if (name == _options.scene) {
            _engine->LoadScene(index);
            return;
        }
        known += (known.empty() ? "" : ", ") + name;
    }
    throw std::invalid_argument("no scene named \"" + _options.scene + "\" (there are: " + known + ")");
}

net::HttpClient& Runtime::GetHttp() { return _engine->GetService<net::HttpClient>(); }

gfx::TextureStore& Runtime::GetTextures() { return _engine->GetService<gfx::TextureStore>(); }

bool Runtime::CanDraw() {
    SettleGraphics(true);
    return _renderer != nullptr;
}

gfx::Rect Runtime::ScreenRectOf(const Object& object) const {
    return ui::geometry::ToFrameRect(object.Rect().WorldBounds(), static_cast<float>(_ui->ScreenHeight()));
}

void Runtime::PushInput(const gfx::InputEvent& event) { _ui->Pointer().Inject(event); }

int Runtime::ScreenWidth() const { return _ui->ScreenWidth(); }

int Runtime::ScreenHeight() const { return _ui->ScreenHeight(); }

gfx::Image Runtime::ReadFrame() {
    if (!CanDraw()) throw std::runtime_error("no frame to read: " + _graphicsError);
    if (_ui->LastDrawSkipped()) _ui->DrawNow();
    return _context->ReadPixels();
}

void Runtime::SaveScreenshot(const std::string& path) { gfx::WritePngFile(path, ReadFrame()); }

void Runtime::StepFrame() {
    // Everything the main thread does from here to the next frame's start is this frame's.
    FrameRecord record;
    double startCpuMs = 0;
    if (_frameStats) {
        _frameStats->FrameStarting();
        startCpuMs = FrameStats::ThreadCpuMs();
        record.startMs = FrameStats::SinceProcessStartMs();
    }
    SettleGraphics(false);
    if (ManualClock* clock = _engine->GetManualClock()) clock->Advance(FramePeriod);
    _engine->Step();
    if (!_frameStats) return;
    double endMs = FrameStats::SinceProcessStartMs();
    record.cpuMs = FrameStats::ThreadCpuMs() - startCpuMs;
    const FrameCounters& counters = _engine->Counters();
    record.index = _engine->FrameCount();
    record.presentMs = static_cast<double>(counters.presentNanos) / 1e6;
    record.workMs = std::max(0.0, endMs - record.startMs - record.presentMs);
    record.pictureUploads = counters.pictureUploads;
    record.pictureCreations = counters.pictureCreations;
    record.picturesAlive = counters.picturesAlive;
    record.drawn = counters.drawn;
    record.scriptLine = _scriptLine;
    _frameStats->Add(record);
}

int Runtime::Run(const std::function<bool()>& afterFrame, const std::function<std::int64_t()>& nextStep) {
    auto next = std::chrono::steady_clock::now();
    // Frame periods spent: frames run and periods slept through, which the frame budget counts.
    long spent = 0;
    while (!_engine->QuitRequested() && (_options.frames < 0 || spent < _options.frames)) {
        StepFrame();
        ++spent;
        if (afterFrame && !afterFrame()) break;
        if (_options.manualClock) continue;
        // `next` is the moment this frame was due, and the next one is due a period after it,
        // not a period after this one happened to start: frames keep to a fixed cadence however
        // late each woke. A frame that came early (for a transfer or a result handed over) was
        // due when it came, so it starts the cadence afresh rather than taking the next
        // frame's turn.
        const auto period = std::chrono::nanoseconds(SecondsToNanos(FramePeriod));
        next += period;
        if (auto now = std::chrono::steady_clock::now(); next <= now)
            next = now;  // a slow frame does not make the next ones rush
        long room = _options.frames < 0 ? std::numeric_limits<long>::max() : _options.frames - spent - 1;
        spent += WaitBetweenFrames(next, nextStep, std::max(0L, room));
    }
    return _engine->ExitCode();
}

long Runtime::WaitBetweenFrames(std::chrono::steady_clock::time_point& next,
                                const std::function<std::int64_t()>& nextStep, long maxSkipped) {
    using clock = std::chrono::steady_clock;
    const std::int64_t period = SecondsToNanos(FramePeriod);
    Engine& engine = *_engine;
    ManualClock* frameClock = engine.GetManualClock();
    WakeSignal& wake = engine.Wake();
    // Raised from here on, the signal ends the wait below; what was posted before is seen as due.
    wake.Take();
    std::int64_t due = engine.NextDueNanos();
    if (nextStep) due = std::min(due, nextStep());

    // The latest moment the next frame may start: the period's end when something is due by
    // then, else the moment the earliest thing is due. A scripted run's game time counts frame
    // periods, so it sleeps whole periods and its next frame comes on one.
    auto now = clock::now();
    const std::int64_t nextGame = frameClock
                                      ? engine.TimeNanos() + period
                                      : engine.GetClock().NowNanos() + std::chrono::nanoseconds(next - now).count();
    // With nothing due at all the loop still looks again after an hour (a frame that finds
    // nothing to do), which keeps the sums below far from overflowing.
    constexpr std::int64_t longestSleep = 3600LL * 1'000'000'000LL;
    std::int64_t ahead =
        due == Engine::NeverDue ? longestSleep : std::clamp<std::int64_t>(due - nextGame, 0, longestSleep);
    ahead = std::min<std::int64_t>(ahead, std::min<std::int64_t>(maxSkipped, longestSleep / period) * period);
    if (frameClock) ahead = (ahead + period - 1) / period * period;
    const gfx::ContextBackend backend = _context ? _context->Backend() : gfx::ContextBackend::None;
    const bool window = backend == gfx::ContextBackend::SdlWindow;
    const int inputFd = window ? _context->InputWaitFd() : -1;
    // A window whose input cannot be waited on is looked at every period, as before.
    if (window && inputFd < 0) ahead = 0;
    auto deadline = next + std::chrono::nanoseconds(ahead);

    // Until then the network moves on, and a finished transfer, a result or write handed over,
    // or the window's input cut the wait short. On the real clock a finished transfer or a
    // result handed over starts the next frame at once, so that its waiter resumes without
    // waiting out the period, though no sooner than half a period after the last frame began,
    // so that results coming in a stream never drive frames at more than twice the rate; so
    // does anything that ends a sleep past the period. Input within the period waits for its
    // end, so that a moving pointer never drives frames faster than the period (a scripted run:
    // every frame comes at the end of the period it came in).
    const auto earliest = next - std::chrono::nanoseconds(period / 2);
    const std::array<int, 2> fds{wake.Fd(), inputFd};
    net::HttpClient& http = GetHttp();
    while ((now = clock::now()) < deadline) {
        bool handedOver = http.WaitForActivity(deadline - now, fds);
        now = clock::now();
        if (wake.Take()) handedOver = true;
        const bool woken = handedOver || (window && _context->HasPendingInput());
        if (!woken) continue;
        // The first frame GL can draw has waited long enough: it comes at once.
        const bool drawable = handedOver && _graphicsJustReady.exchange(false);
        if (!frameClock && (now >= next || drawable || (handedOver && now >= earliest))) {
            deadline = now;
            break;
        }
        if (!frameClock && handedOver) {
            deadline = std::min(deadline, earliest);
            continue;
        }
        if (now <= next) {
            deadline = std::min(deadline, next);
        } else {
            auto periods = (std::chrono::nanoseconds(now - next).count() + period - 1) / period;
            deadline = std::min(deadline, next + std::chrono::nanoseconds(periods * period));
        }
    }
    long skipped = static_cast<long>(std::chrono::nanoseconds(std::max(deadline, next) - next).count() / period);
    if (frameClock) {
        frameClock->AdvanceNanos(static_cast<std::int64_t>(skipped) * period);
        next += std::chrono::nanoseconds(static_cast<std::int64_t>(skipped) * period);
    } else {
        // The moment the frame is due: the end of the wait, earlier than `next` when a result
        // brought the frame forward.
        next = deadline;
    }
    return skipped;
}

int Runtime::Main() {
    if (_options.scriptFile.empty()) return Run();
    std::optional<ScriptRunner> runner;
    try {
        runner.emplace(*this, ReadWholeFile(_options.scriptFile));
    } catch (const std::exception& e) {
        std::cerr << "script " << _options.scriptFile << ": " << e.what() << "\n";
        return ScriptRunner::FailureExitCode;
    }
    int code = runner->Run();
    // A window stays with the person once the script is done; a headless run ends with it.
    if (runner->Finished() && !_engine->QuitRequested() && !_options.headless && CanDraw()) return Run();
    return code;
}

}  // namespace engine
