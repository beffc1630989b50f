// The favourites reader: any stored text either gives a list of records or a std::runtime_error,
// and the list written out and read back is the same list, written the same way.

#include "app/home/FavoriteManager.h"
#include "fuzz/Finding.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<LikeData> likes;
    try {
        likes = FavoriteManager::Parse(text);
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::string written;
    try {
        written = FavoriteManager::Serialize(likes);
    } catch (const std::exception& error) {
        fuzz::Finding("favourites that were read cannot be written", error.what());
    }
    try {
        fuzz::Require(FavoriteManager::Parse(written) == likes, "the written favourites read back as another list");
        fuzz::Require(FavoriteManager::Serialize(FavoriteManager::Parse(written)) == written,
                      "the written favourites are written differently the second time");
    } catch (const std::runtime_error& error) {
        fuzz::Finding("the written favourites cannot be read back", error.what());
    }
    return 0;
}
