#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Catalogue documents that look like the real one: names of about 20 characters, descriptions
// of about 200 (every fourth with non-ASCII text), storage paths of about 40, written with the
// indentation the storage copy has. The same arguments always give the same bytes.
class CatalogueGenerator {
public:
    struct CategorySize {
        std::string name;
        int entries = 0;
    };

    explicit CatalogueGenerator(std::uint32_t seed = 741);

    std::string Document(const std::vector<CategorySize>& categories);

    // `total` entries spread over eight categories of near-equal size.
    std::string Document(int total);

    // The picture path of an entry as Document writes it.
    static std::string PicturePath(const std::string& category, int position);

private:
    std::string Name();
    std::string Description(bool nonAscii);

    std::uint32_t _state;
    std::uint32_t Next();
    const char* Pick(const std::vector<const char*>& words);
};
