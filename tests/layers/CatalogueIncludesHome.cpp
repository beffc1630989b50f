// Compiled with modshelf_app_catalogue's include folders by LayerBuild.CatalogueIncludingHomeFails: it must not build.
#include "app/catalogue/Card.h"
#include "app/home/HomeScreenManager.h"
