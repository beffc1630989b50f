#pragma once

#include <cstdint>

namespace engine {

// Figures of the current frame that the layers below the runtime bump as they work, so that
// frame statistics can tell what each frame held without the runtime knowing those layers'
// insides. The engine owns one and clears the per-frame figures when a frame begins.
// Main thread only.
struct FrameCounters {
    // Picture textures (decoded or compressed pictures, not glyph pages or generated art):
    // those given a GL object this frame, those created in the store this frame, and those alive.
    std::uint32_t pictureUploads = 0;
    std::uint32_t pictureCreations = 0;
    std::int64_t picturesAlive = 0;
    // Time spent presenting the frame (swapping buffers), set by the UI's render stage.
    std::int64_t presentNanos = 0;
    // Whether this frame was laid out and drawn (false when nothing on screen changed).
    bool drawn = false;

    void BeginFrame() {
        pictureUploads = 0;
        pictureCreations = 0;
        presentNanos = 0;
        drawn = false;
    }
};

}  // namespace engine
