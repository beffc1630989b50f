#pragma once

#include "engine/ui/Sprite.h"

namespace engine {
class Engine;
}

// The sprites of the app's scenes. The pictures are drawn once a process (AppArt) and turned
// into textures of the given engine's store on each call, so a scene's sprites go with it.
class SceneArt {
public:
    enum class Kind {
        AppMark,
        Spinner,
        Rating0,
        Rating1,
        Rating2,
        HeartFilled,
        HeartOutline,
        NoticeIcon,
        SearchIcon,
        DownloadsIcon
    };

    SceneArt() = delete;

    static engine::ui::Sprite Get(engine::Engine& engine, Kind kind);
};
