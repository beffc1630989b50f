// The descriptor a window's input arrives on, kept apart from the rest of the context since
// the window system's headers define names (None, Bool, Status) that clash with the engine's.
#include <SDL.h>
#include <SDL_syswm.h>

namespace engine::gfx {

int WindowInputFd(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

}  // namespace engine::gfx
