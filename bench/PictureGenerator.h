#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Card pictures as the storage account holds them: drawn art (gradients and shapes, so that PNG
// and JPEG compress as they do on real pictures), square, as PNG, JPEG or a PKM 2.0 container
// of ETC2 RGB8 data.
class PictureGenerator {
public:
    enum class Format { Png, Jpeg, Pkm };

    struct Kind {
        Format format;
        int size;
        std::string Name() const;
    };

    // 256 and 512 in each format.
    static std::vector<Kind> Kinds();

    static std::vector<std::uint8_t> Make(Kind kind, int seed = 0);
};
