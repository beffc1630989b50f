#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/home/LikeData.h"
#include "engine/core/Behaviour.h"

namespace engine {
class Engine;
}

// The favourites store. The list and every operation are class-wide, so they work whether or
// not the behaviour exists; the behaviour only loads the stored list when it is created. Every
// change is written at once to the preferences store as compact JSON under PrefsKey. Main thread
// only.
class FavoriteManager : public engine::Behaviour {
public:
    static constexpr std::string_view PrefsKey = "LikeListBrant741";

    // The favourites in the order they were added. Starts empty and lives for the whole run.
    static std::vector<LikeData> likedMods;

    // Replaces likedMods with the stored list when a non-empty value is stored. A value that
    // cannot be read is reported to the engine's log and leaves likedMods as it was.
    static void LoadLikes(engine::Engine& engine);
    // Writes the whole list, overwriting the stored value. Throws std::runtime_error when the
    // preferences file cannot be written.
    static void SaveLikes(engine::Engine& engine);
    // Logs "add <category> <index>", appends the record (no duplicate check: ask IsLiked first)
    // and saves. When the save fails, likedMods is left as it was before the call, the failure
    // is logged and the std::runtime_error is rethrown (SaveFailureReason says it in words).
    static void AddToFavorite(engine::Engine& engine, LikeData data);
    // Logs "remove: <category> <index>", removes the first record naming the same entry, and
    // saves, also when nothing was removed. A failed save leaves likedMods as it was and
    // rethrows, as AddToFavorite.
    static void RemoveFromFavorite(engine::Engine& engine, const LikeData& data);
    // Why a save failed, in words a user understands ("the app cannot write to its data folder").
    static std::string SaveFailureReason(const std::exception& error);
    // Whether a record naming the same entry exists.
    static bool IsLiked(const LikeData& data);

    // The stored form: a compact JSON array of objects with the four keys in field order, then
    // "FilePathQuill741" in the records that have a file path.
    static std::string Serialize(const std::vector<LikeData>& likes);
    // Throws std::runtime_error saying what is wrong when `text` is not such an array. A file
    // path that is not a string leaves the record without one, with a line in `warnings`.
    static std::vector<LikeData> Parse(std::string_view text, std::vector<std::string>* warnings = nullptr);

    // A place in the catalogue: a category (the catalogue's own name) and a position in it.
    struct Place {
        const std::string* category = nullptr;  // null: nowhere
        int index = -1;
        explicit operator bool() const { return category != nullptr; }
    };
    // Where the record's entry stands in `catalogue` now. A record with a file path names the
    // entry with that path: where it was liked, else elsewhere in its category, else in any
    // other category, in document order (the mod moved, or its category was renamed). One
    // without names its own pair. Nowhere when that entry is not there (the mod left).
    static Place CurrentPlace(const LikeData& like, const JsonImgStruct::Content& catalogue);
    // The record a card of (category, index) makes, with the file path of the entry there (none
    // when that path is empty: it tells no mod from another).
    static LikeData RecordFor(const std::string& category, int index, int rating, bool isNew,
                              const JsonImgStruct::Content* catalogue);

    void OnCreate() override;

private:
    static void SaveOrRestore(engine::Engine& engine, std::vector<LikeData> before);
};
