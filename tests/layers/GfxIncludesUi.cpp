// Compiled with engine_gfx's include folders by LayerBuild.GfxIncludingUiFails: it must not build.
#include "engine/ui/Button.h"
