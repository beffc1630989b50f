#include "engine/gfx/GfxContext.h"

#include <utility>

#include "engine/core/MainThread.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/gfx/PointerTracker.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace engine::gfx {

struct GfxContext::State {
    ContextBackend backend = ContextBackend::None;
    bool exposed = true;
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;
    std::uint32_t sdlSubsystems = 0;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    // The frame before the current one, which a frame that keeps most of the last one copies
    // from (BeginFrameFromLast swaps the two), and whether the current one holds a drawn frame.
    GLuint lastFramebuffer = 0;
    GLuint lastColorBuffer = 0;
    bool frameKept = false;
    int width = 0;
    int height = 0;
    PointerTracker pointer;
    // Headless: the fences after the last presented frames, oldest at nextFence.
    std::array<GLsync, 2> framesInFlight{};
    std::size_t nextFence = 0;
    // The helper thread the context is lent to (Lend, OpenOnHelper), and whether it has ended.
    std::thread lent;
    std::atomic<bool> lentDone{true};
    // Work lent and not yet taken, and whether the helper thread still takes more; both guarded
    // by lendMutex.
    struct LentWork {
        std::function<void()> work;
        std::function<void()> released;
    };
    std::mutex lendMutex;
    std::vector<LentWork> queued;
    bool helperTakes = false;
    // OpenOnHelper's outcome, written there and read here once the thread is joined.
    bool openFailed = false;
    std::string openError;

    // EGL surfaceless: the display and a GLES 3 context, current on this thread; false with
    // nothing left open and `error` told why.
    bool OpenEglContext(std::string& error);
    void CloseEglContext();
    // The offscreen frame of `width` x `height` (the size fields are the caller's), bound.
    void CreateFrame(int width, int height);
    void DestroyFrame();
};

namespace {

// Mesa unloads its driver when the last context closes. Pinning it makes reopening cheap and
// keeps the driver's own allocations reachable, so that leak checkers in sanitizer builds do
// not report them once its globals are unmapped.
void PinGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const char* name = info->dlpi_name;
            std::size_t length = name ? std::strlen(name) : 0;
            if (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

// The software renderer keeps its own copy of every texture, a heap block of the picture's size
// (256 KB for a 256 x 256 picture) made at upload and freed with the texture. glibc serves blocks
// that large with mmap only until the first such block is freed; then its threshold rises past
// them, they come from the heap, and the heap fragments with every picture scrolled past:
// resident memory grew with the distance scrolled (160 MB to 550 MB over 2,000 uploads, 200 MB
// with this alone) while at most two dozen textures lived. A fixed threshold keeps them mapped
// and returned at once. While the driver builds shader code, though, every block of 128 KB or
// more mapped and unmapped on its own costs each unmap a flush of the mappings on every core the
// process's threads run on, and the driver's many threads wait on it: a cold start's builds took
// 40 ms longer. A threshold a person gives in the environment wins.
void GfxContext::KeepLargeBlocksMapped(bool mapped) {
    constexpr int kMappedFrom = 128 * 1024, kMappedFromWhileBuilding = 32 * 1024 * 1024;
#if defined(__GLIBC__)
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr) return;
    mallopt(M_MMAP_THRESHOLD, mapped ? kMappedFrom : kMappedFromWhileBuilding);
    // Once the builds are done, what they left free in the heaps goes back, on a thread of its
    // own: trimming takes milliseconds, and the frame that first draws waits for nothing.
    static std::atomic<bool> building = false;
    if (building.exchange(!mapped) && mapped) {
        static std::jthread trimmer;
        trimmer = std::jthread([] {
            NameThisThread("heap-trim");
            malloc_trim(0);
        });
    }
#else
    (void)mapped, (void)kMappedFrom, (void)kMappedFromWhileBuilding;
#endif
}

namespace {

bool IsGles3() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version && std::strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3' && version[10] <= '9';
}

}  // namespace

GfxContext::GfxContext() = default;

GfxContext::~GfxContext() { Close(); }

void GfxContext::BeginOpen(const ContextOptions& options) {
    if (_state) throw std::logic_error("GfxContext is already open");
    if (options.width <= 0 || options.height <= 0)
        throw std::invalid_argument("Frame size must be positive, got " + std::to_string(options.width) + "x" +
                                    std::to_string(options.height));
    _error.clear();
    _openFailed = false;
    _shaderCacheFilledAtOpen = DriverShaderCacheHasEntries();
    KeepLargeBlocksMapped(true);
}

bool GfxContext::Open(const ContextOptions& options) {
    BeginOpen(options);
    bool opened = false;
    if (!options.headless)
        opened = OpenSdl(options);
    else {
        if (options.headlessBackend != HeadlessBackend::EglSurfaceless) opened = OpenSdl(options);
        if (!opened && options.headlessBackend != HeadlessBackend::SdlOffscreen) opened = OpenEgl(options);
    }
    if (!opened) return false;
    PinGlDrivers();
    int width = options.width;
    int height = options.height;
    if (_state->window) SDL_GL_GetDrawableSize(_state->window, &width, &height);
    _state->CreateFrame(width, height);
    _state->width = width;
    _state->height = height;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        _error = "The offscreen framebuffer is incomplete";
        Close();
        return false;
    }
    return true;
}

bool GfxContext::OpenSdl(const ContextOptions& options) {
    auto state = std::make_unique<State>();
    std::string driver = "offscreen";
    if (!options.headless) {
        // Honour a driver chosen outside, except the offscreen one the tests put in the environment.
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        driver = chosen && *chosen && std::strcmp(chosen, "offscreen") != 0 ? chosen : "x11";
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    }
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    auto fail = [&](const std::string& what) {
        _error += (_error.empty() ? "" : "; ") + what + ": " + SDL_GetError();
        if (state->sdlContext) SDL_GL_DeleteContext(state->sdlContext);
        if (state->window) SDL_DestroyWindow(state->window);
        if (state->sdlSubsystems) SDL_QuitSubSystem(state->sdlSubsystems);
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("SDL video driver " + driver);
    state->sdlSubsystems = SDL_INIT_VIDEO;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    std::uint32_t flags =
        SDL_WINDOW_OPENGL | (options.headless ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    state->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     options.width, options.height, flags);
    if (!state->window) return fail("SDL window");
    state->sdlContext = SDL_GL_CreateContext(state->window);
    if (!state->sdlContext) return fail("SDL GLES 3 context");
    if (SDL_GL_MakeCurrent(state->window, state->sdlContext) != 0) return fail("SDL make current");
    if (!IsGles3()) {
        SDL_SetError("got %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        return fail("SDL context is not GLES 3");
    }
    if (!options.headless) SDL_GL_SetSwapInterval(1);
    // SDL starts with text input on; it waits for a text field to take the focus.
    SDL_StopTextInput();
    state->backend = options.headless ? ContextBackend::SdlOffscreen : ContextBackend::SdlWindow;
    _state = std::move(state);
    return true;
}

bool GfxContext::State::OpenEglContext(std::string& error) {
    auto fail = [&](const std::string& what) {
        error += (error.empty() ? "" : "; ") + what + " (EGL error 0x" + [] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", eglGetError());
            return std::string(hex);
        }() + ")";
        CloseEglContext();
        return false;
    };
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return fail("EGL has no eglGetPlatformDisplayEXT");
    eglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (eglDisplay == EGL_NO_DISPLAY) return fail("EGL surfaceless display");
    if (!eglInitialize(eglDisplay, nullptr, nullptr)) {
        eglDisplay = EGL_NO_DISPLAY;
        return fail("EGL initialise");
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("EGL bind GLES");
    // Surfaceless configs offer pbuffers only, and the default asks for windows.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES3_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(eglDisplay, configAttributes, &config, 1, &count) || count == 0)
        return fail("EGL GLES 3 config");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT) return fail("EGL GLES 3 context");
    if (!eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext))
        return fail("EGL make current without a surface");
    if (!IsGles3()) return fail("EGL context is not GLES 3");
    return true;
}

void GfxContext::State::CloseEglContext() {
    if (eglContext != EGL_NO_CONTEXT) {
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(eglDisplay, eglContext);
        eglContext = EGL_NO_CONTEXT;
    }
    if (eglDisplay != EGL_NO_DISPLAY) eglTerminate(eglDisplay);
    eglDisplay = EGL_NO_DISPLAY;
}

bool GfxContext::OpenEgl(const ContextOptions& options) {
    auto state = std::make_unique<State>();
    if (!state->OpenEglContext(_error)) return false;
    // Events still come through SDL, which needs no video driver for them.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) state->sdlSubsystems = SDL_INIT_EVENTS;
    state->backend = ContextBackend::EglSurfaceless;
    (void)options;
    _state = std::move(state);
    return true;
}

void GfxContext::OpenOnHelper(const ContextOptions& options, std::function<void()> released) {
    BeginOpen(options);
    // What this thread reads while the open runs is set here, before the helper starts, and
    // the helper only reads it.
    auto state = std::make_unique<State>();
    state->backend = ContextBackend::EglSurfaceless;
    state->width = options.width;
    state->height = options.height;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) state->sdlSubsystems = SDL_INIT_EVENTS;
    _state = std::move(state);
    State& s = *_state;
    StartHelper(
        [&s] {
            if (s.OpenEglContext(s.openError)) {
                PinGlDrivers();
                s.CreateFrame(s.width, s.height);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
                s.openError = "The offscreen framebuffer is incomplete";
                s.DestroyFrame();
                s.CloseEglContext();
            }
            s.openFailed = true;
            return false;
        },
        {}, std::move(released));
}

void GfxContext::Close() {
    if (!Acquire()) return;
    for (GLsync fence : _state->framesInFlight)
        if (fence) glDeleteSync(fence);
    _state->DestroyFrame();
    if (_state->sdlContext) {
        SDL_GL_MakeCurrent(_state->window, nullptr);
        SDL_GL_DeleteContext(_state->sdlContext);
    }
    if (_state->window) SDL_DestroyWindow(_state->window);
    _state->CloseEglContext();
    if (_state->sdlSubsystems) SDL_QuitSubSystem(_state->sdlSubsystems);
    _state.reset();
}

bool GfxContext::IsOpen() const { return _state != nullptr; }

ContextBackend GfxContext::Backend() const { return _state ? _state->backend : ContextBackend::None; }

std::string GfxContext::Description() const {
    if (!_state) return {};
    auto text = [](GLenum name) {
        const char* value = reinterpret_cast<const char*>(glGetString(name));
        return std::string(value ? value : "?");
    };
    return text(GL_VERSION) + " / " + text(GL_RENDERER);
}

int GfxContext::Width() const { return _state ? _state->width : 0; }

int GfxContext::Height() const { return _state ? _state->height : 0; }

void GfxContext::Resize(int width, int height) {
    if (!_state) throw std::logic_error("Resize on a closed GfxContext");
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Frame size must be positive, got " + std::to_string(width) + "x" +
                                    std::to_string(height));
    if (!Acquire()) return;
    _state->DestroyFrame();
    _state->CreateFrame(width, height);
    _state->width = width;
    _state->height = height;
}

void GfxContext::MakeCurrent() { Acquire(); }

bool GfxContext::Acquire() {
    if (!_state) return false;
    if (_state->lent.joinable()) {
        _state->lent.join();
        if (_state->openFailed) {
            _openFailed = true;
            _error = std::move(_state->openError);
            if (_state->sdlSubsystems) SDL_QuitSubSystem(_state->sdlSubsystems);
            _state.reset();
            return false;
        }
    }
    if (_state->sdlContext)
        SDL_GL_MakeCurrent(_state->window, _state->sdlContext);
    else
        eglMakeCurrent(_state->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, _state->eglContext);
    return true;
}

bool GfxContext::Lend(std::function<void()> work, std::function<void()> released) {
    if (!_state) return false;
    {
        std::lock_guard lock(_state->lendMutex);
        if (_state->helperTakes) {
            _state->queued.push_back({std::move(work), std::move(released)});
            return true;
        }
    }
    // The helper thread takes the context through EGL itself, which SDL's contexts are made
    // with here too: SDL would keep state for that thread that nothing frees.
    if (!Acquire()) return false;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    EGLContext context = eglGetCurrentContext();
    if (display == EGL_NO_DISPLAY || context == EGL_NO_CONTEXT) return false;
    // A context is current on one thread at a time: it leaves this one first.
    if (_state->sdlContext)
        SDL_GL_MakeCurrent(_state->window, nullptr);
    else
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    StartHelper([display, draw, read, context] { return eglMakeCurrent(display, draw, read, context) == EGL_TRUE; },
                std::move(work), std::move(released));
    return true;
}

void GfxContext::StartHelper(std::function<bool()> take, std::function<void()> work, std::function<void()> released) {
    State& state = *_state;
    state.lentDone = false;
    {
        std::lock_guard lock(state.lendMutex);
        state.helperTakes = true;
        state.queued.push_back({std::move(work), std::move(released)});
    }
    state.lent = std::thread([&state, take = std::move(take)] {
        NameThisThread("gl-helper");
        const bool current = take();
        std::vector<std::function<void()>> released;
        for (;;) {
            State::LentWork next;
            {
                std::lock_guard lock(state.lendMutex);
                if (state.queued.empty()) {
                    state.helperTakes = false;
                    break;
                }
                next = std::move(state.queued.front());
                state.queued.erase(state.queued.begin());
            }
            if (current && next.work) {
                try {
                    next.work();
                } catch (...) {
                    // Lent work saves later frames time; what it did not do, they do themselves.
                }
            }
            if (next.released) released.push_back(std::move(next.released));
        }
        if (current) {
            glFinish();
            eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglReleaseThread();
        state.lentDone = true;
        for (const auto& notify : released) notify();
    });
}

bool GfxContext::IsLent() const { return _state && _state->lent.joinable() && !_state->lentDone; }

std::vector<std::jthread> GfxContext::StartWithContextsOfTheirOwn(int count, const std::function<void()>& work,
                                                                  const std::function<bool()>& wanted) {
    std::vector<std::jthread> threads;
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext current = eglGetCurrentContext();
    EGLint configId = 0;
    // Asked once for all: every call on the display waits while a thread makes its context.
    if (display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT ||
        !eglQueryContext(display, current, EGL_CONFIG_ID, &configId))
        return threads;
    // The display makes one context at a time, so the threads take turns at it; a thread whose
    // turn comes when its work is no longer wanted makes none, and holds nobody up.
    struct Turns {
        std::mutex mutex;
        std::condition_variable next;
        int turn = 0;
    };
    auto turns = std::make_shared<Turns>();
    for (int i = 0; i < count; ++i)
        threads.emplace_back([display, configId, work, wanted, turns, i] {
            NameThisThread("gl-warmup");
            {
                std::unique_lock lock(turns->mutex);
                turns->next.wait(lock, [&] { return turns->turn == i; });
            }
            EGLContext context = EGL_NO_CONTEXT;
            bool madeCurrent = false;
            const bool go = !wanted || wanted();
            if (go) {
                const EGLint configAttributes[] = {EGL_CONFIG_ID, configId, EGL_NONE};
                EGLConfig config = nullptr;
                EGLint found = 0;
                const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                                    EGL_NONE};
                if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, configAttributes, &config, 1, &found) &&
                    found == 1)
                    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
                madeCurrent =
                    context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
            }
            {
                std::lock_guard lock(turns->mutex);
                ++turns->turn;
            }
            turns->next.notify_all();
            if (madeCurrent) {
                try {
                    work();
                } catch (...) {
                    // What the work did not do is done without it.
                }
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
            if (go) eglReleaseThread();
        });
    return threads;
}

namespace {

// The folder the GL driver keeps its shader cache in, as the driver decides it: none when
// MESA_SHADER_CACHE_DISABLE (of old MESA_GLSL_CACHE_DISABLE) is true, MESA_SHADER_CACHE_DIR
// (MESA_GLSL_CACHE_DIR) when set, else the user's cache folder; empty when there is none.
std::filesystem::path DriverShaderCacheFolder() {
    auto setting = [](const char* name, const char* oldName) {
        const char* value = std::getenv(name);
        return value ? value : std::getenv(oldName);
    };
    if (const char* off = setting("MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE")) {
        std::string value = off;
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        if (value == "1" || value == "true" || value == "t" || value == "yes" || value == "y") return {};
    }
    const char* dir = setting("MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR");
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (dir && *dir) return dir;
    if (xdg && *xdg) return std::filesystem::path(xdg) / "mesa_shader_cache";
    if (home && *home) return std::filesystem::path(home) / ".cache" / "mesa_shader_cache";
    return {};
}

}  // namespace

bool GfxContext::DriverShaderCacheOn() {
    std::filesystem::path folder = DriverShaderCacheFolder();
    if (folder.empty()) return false;
    // The driver makes the folder when it is missing: the nearest folder that is there must
    // take it.
    std::error_code error;
    for (folder = std::filesystem::absolute(folder, error); !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder, error))
            return std::filesystem::is_directory(folder, error) && access(folder.c_str(), W_OK | X_OK) == 0;
        if (folder == folder.parent_path()) break;
    }
    return false;
}

bool GfxContext::DriverShaderCacheHasEntries() {
    const std::filesystem::path folder = DriverShaderCacheFolder();
    if (folder.empty()) return false;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->file_size(error) > 0) return true;
    return false;
}

void GfxContext::MakeColourTarget(int width, int height, unsigned& colourBuffer, unsigned& framebuffer) {
    glGenRenderbuffers(1, &colourBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer);
}

void GfxContext::State::CreateFrame(int frameWidth, int frameHeight) {
    MakeColourTarget(frameWidth, frameHeight, lastColorBuffer, lastFramebuffer);
    // The current one last, so that it stays bound.
    MakeColourTarget(frameWidth, frameHeight, colorBuffer, framebuffer);
    frameKept = false;
}

void GfxContext::State::DestroyFrame() {
    for (GLuint* name : {&framebuffer, &lastFramebuffer})
        if (*name) glDeleteFramebuffers(1, name), *name = 0;
    for (GLuint* name : {&colorBuffer, &lastColorBuffer})
        if (*name) glDeleteRenderbuffers(1, name), *name = 0;
    frameKept = false;
}

void GfxContext::BeginFrame(const Color& clear) {
    if (!_state && !_openFailed) throw std::logic_error("BeginFrame on a closed GfxContext");
    if (!Acquire()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
    glViewport(0, 0, _state->width, _state->height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    _state->frameKept = true;
}

bool GfxContext::KeepFrame() {
    if (!_state || !_state->frameKept || !Acquire()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
    glViewport(0, 0, _state->width, _state->height);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

bool GfxContext::BeginFrameFromLast() {
    if (!_state || !_state->frameKept || !Acquire()) return false;
    std::swap(_state->framebuffer, _state->lastFramebuffer);
    std::swap(_state->colorBuffer, _state->lastColorBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
    glViewport(0, 0, _state->width, _state->height);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

void GfxContext::CopyFromLast(const PixelRect& from, int toX, int toY) {
    if (!_state || from.Empty()) return;
    const int height = _state->height;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _state->lastFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _state->framebuffer);
    // GL counts rows from the bottom.
    const int fromY = height - from.y - from.height, intoY = height - toY - from.height;
    glBlitFramebuffer(from.x, fromY, from.x + from.width, fromY + from.height, toX, intoY, toX + from.width,
                      intoY + from.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
}

bool GfxContext::IsBehind() {
    if (!_state) return false;
    GLsync oldest = _state->framesInFlight[_state->nextFence];
    if (!oldest || !Acquire()) return false;
    return glClientWaitSync(oldest, 0, 0) == GL_TIMEOUT_EXPIRED;
}

bool GfxContext::TakeExposed() { return _state && std::exchange(_state->exposed, false); }

void GfxContext::Present() {
    if (!_state && !_openFailed) throw std::logic_error("Present on a closed GfxContext");
    if (!Acquire()) return;
    if (!_state->window || _state->backend != ContextBackend::SdlWindow) {
        // Nothing paces a headless frame, and the software renderer queues every flushed frame
        // for its threads without limit: when they fall behind, frames pile up, each holding
        // its commands and every texture it draws (deleted ones included) until it is drawn.
        // That grew resident memory with the distance scrolled (150 MB to 380 MB over 600
        // pictures) and ended in stalls of a second. A window's swap paces it; here a frame
        // waits until the one two before it is drawn, so at most two are queued while the
        // next is built.
        GLsync& oldest = _state->framesInFlight[_state->nextFence];
        if (oldest) {
            glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
            glDeleteSync(oldest);
        }
        oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        _state->nextFence = (_state->nextFence + 1) % _state->framesInFlight.size();
        glFlush();
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(_state->window, &width, &height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _state->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, _state->width, _state->height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      width == _state->width && height == _state->height ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(_state->window);
    glBindFramebuffer(GL_FRAMEBUFFER, _state->framebuffer);
}

Image GfxContext::ReadPixels() {
    if (!Acquire()) throw std::logic_error("ReadPixels on a closed GfxContext");
    Image image{_state->width, _state->height,
                std::vector<std::uint8_t>(static_cast<std::size_t>(_state->width) * _state->height * 4)};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _state->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _state->width, _state->height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    // GL's rows run bottom-up.
    std::size_t stride = static_cast<std::size_t>(_state->width) * 4;
    std::vector<std::uint8_t> row(stride);
    for (int top = 0, bottom = _state->height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = image.pixels.data() + top * stride;
        std::uint8_t* b = image.pixels.data() + bottom * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    return image;
}

void GfxContext::SavePng(const std::string& path) { WritePngFile(path, ReadPixels()); }

namespace {

InputEvent Event(InputEventKind kind) {
    InputEvent event;
    event.kind = kind;
    return event;
}

InputEvent KeyEvent(Key key, unsigned modifiers) {
    InputEvent event = Event(InputEventKind::Key);
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

Key KeyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        case SDLK_AC_BACK:
            return Key::Back;
        case SDLK_a:
            return Key::A;
        case SDLK_c:
            return Key::C;
        case SDLK_v:
            return Key::V;
        case SDLK_x:
            return Key::X;
        default:
            return Key::Other;
    }
}

}  // namespace

// In a file of its own: the window system's headers define names (None, Bool) that clash.
int WindowInputFd(SDL_Window* window);

int GfxContext::InputWaitFd() const { return _state && _state->window ? WindowInputFd(_state->window) : -1; }

bool GfxContext::HasPendingInput() {
    if (!_state || !_state->sdlSubsystems) return false;
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

namespace {

// Window coordinates to frame pixels (they differ on high-density displays).
struct WindowScale {
    float x = 1, y = 1;
};

// A mouse, wheel or finger event as the pointer events it makes; false for any other event.
// Touch also arrives as synthetic mouse events; the finger events alone are used for it.
bool TranslatePointer(const SDL_Event& e, WindowScale scale, int frameWidth, int frameHeight, PointerTracker& pointer,
                      std::vector<InputEvent>& events) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                pointer.MouseDown(e.button.x * scale.x, e.button.y * scale.y, events);
            // A mouse's back button is the system's back action, as on a desktop browser.
            else if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_X1)
                events.push_back(KeyEvent(Key::Back, NoModifier));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                pointer.MouseUp(e.button.x * scale.x, e.button.y * scale.y, events);
            return true;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID) pointer.MouseMove(e.motion.x * scale.x, e.motion.y * scale.y, events);
            return true;
        case SDL_MOUSEWHEEL: {
            float direction = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            InputEvent event = Event(InputEventKind::Wheel);
            event.x = e.wheel.mouseX * scale.x;
            event.y = e.wheel.mouseY * scale.y;
            event.wheelX = e.wheel.preciseX * direction;
            event.wheelY = e.wheel.preciseY * direction;
            events.push_back(event);
            return true;
        }
        // Finger positions are normalised to the window.
        case SDL_FINGERDOWN:
            pointer.FingerDown(e.tfinger.fingerId, e.tfinger.x * frameWidth, e.tfinger.y * frameHeight, events);
            return true;
        case SDL_FINGERMOTION:
            pointer.FingerMove(e.tfinger.fingerId, e.tfinger.x * frameWidth, e.tfinger.y * frameHeight, events);
            return true;
        case SDL_FINGERUP:
            pointer.FingerUp(e.tfinger.fingerId, e.tfinger.x * frameWidth, e.tfinger.y * frameHeight, events);
            return true;
        default:
            return false;
    }
}

// A key or text event as the input event it makes; false for any other event.
bool TranslateKeyboard(const SDL_Event& e, std::vector<InputEvent>& events) {
    switch (e.type) {
        case SDL_KEYDOWN: {
            Key key = KeyOf(e.key.keysym.sym);
            if (key == Key::Other) return true;
            unsigned modifiers = NoModifier;
            if (e.key.keysym.mod & KMOD_SHIFT) modifiers |= ShiftModifier;
            if (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) modifiers |= ControlModifier;
            if (e.key.keysym.mod & KMOD_ALT) modifiers |= AltModifier;
            events.push_back(KeyEvent(key, modifiers));
            return true;
        }
        // Committed text only: an input method's composition shows in its own window.
        case SDL_TEXTINPUT: {
            InputEvent text = Event(InputEventKind::TextInput);
            text.text = e.text.text;
            events.push_back(std::move(text));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

std::vector<InputEvent> GfxContext::PollEvents() {
    std::vector<InputEvent> events;
    if (!_state || !_state->sdlSubsystems) return events;
    WindowScale scale;
    if (_state->window) {
        int windowWidth = 0, windowHeight = 0;
        SDL_GetWindowSize(_state->window, &windowWidth, &windowHeight);
        if (windowWidth > 0 && windowHeight > 0)
            scale = {static_cast<float>(_state->width) / windowWidth, static_cast<float>(_state->height) / windowHeight};
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            events.push_back(Event(InputEventKind::Quit));
        } else if (e.type == SDL_WINDOWEVENT) {
            // The window system may have lost what the window showed: the frame is shown again.
            const auto what = e.window.event;
            if (what == SDL_WINDOWEVENT_EXPOSED || what == SDL_WINDOWEVENT_RESTORED || what == SDL_WINDOWEVENT_SHOWN)
                _state->exposed = true;
            if (what != SDL_WINDOWEVENT_SIZE_CHANGED || !_state->window) continue;
            int width = 0, height = 0;
            SDL_GL_GetDrawableSize(_state->window, &width, &height);
            if (width <= 0 || height <= 0 || (width == _state->width && height == _state->height)) continue;
            Resize(width, height);
            scale = {static_cast<float>(width) / std::max(1, e.window.data1),
                     static_cast<float>(height) / std::max(1, e.window.data2)};
            InputEvent resized = Event(InputEventKind::Resized);
            resized.width = width;
            resized.height = height;
            events.push_back(resized);
        } else if (!TranslatePointer(e, scale, _state->width, _state->height, _state->pointer, events)) {
            TranslateKeyboard(e, events);
        }
    }
    return events;
}

std::string GfxContext::ClipboardText() const {
    if (!_state || !_state->window || !SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
}

void GfxContext::SetClipboardText(const std::string& text) {
    if (_state && _state->window) SDL_SetClipboardText(text.c_str());
}

void GfxContext::SetTextInput(bool on) {
    if (!_state || !_state->window) return;
    if (on && !SDL_IsTextInputActive())
        SDL_StartTextInput();
    else if (!on && SDL_IsTextInputActive())
        SDL_StopTextInput();
}

}  // namespace engine::gfx
