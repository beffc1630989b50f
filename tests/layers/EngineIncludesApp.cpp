// Compiled with engine_core's include folders by LayerBuild.EngineIncludingAppFails: it must not build.
#include "engine/core/Object.h"
#include "app/catalogue/Card.h"
