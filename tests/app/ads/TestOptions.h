/*
 * Builds runtime options with graphics off, shared by the ad tests.
 */
#pragma once

#include "engine/runtime/RuntimeOptions.h"

namespace modshelf::test {

inline engine::RuntimeOptions NoGraphics() {
    engine::RuntimeOptions options;
    options.noGraphics = true;
    return options;
}

}  // namespace modshelf::test
