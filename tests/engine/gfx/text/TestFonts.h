#pragma once

#include "engine/gfx/text/FontLibrary.h"

namespace engine::gfx {

// Loaded once for the whole test program; the fonts are read-only after loading apart from
// the pixel size FreeType keeps, which every rasterisation sets again.
inline FontLibrary& TestFonts() {
    static FontLibrary fonts;
    return fonts;
}

}  // namespace engine::gfx
