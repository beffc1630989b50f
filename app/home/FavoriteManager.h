#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "app/home/LikeData.h"
#include "engine/core/Behaviour.h"
#include "engine/core/DiskWriter.h"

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
    // Called when a change could not be saved, with why in words a user understands, once
    // likedMods is back at what the store holds.
    using NotSaved = std::function<void(const std::string& reason)>;

    // Writes the whole list, overwriting the stored value; the completion tells when it is on
    // disk or why not. Throws std::runtime_error when the preferences write on the spot (they
    // have no writer) and the file cannot be written.
    static engine::DiskWrite SaveLikes(engine::Engine& engine);
    // Logs "add <category> <index>", appends the record (no duplicate check: ask IsLiked first)
    // and saves. What the store does not hold is no favourite: when the save fails (at once, or
    // later off the main thread) and no later save of the list is on its way, likedMods goes
    // back to the list last saved, the failure is logged and `notSaved` is called.
    static void AddToFavorite(engine::Engine& engine, LikeData data, NotSaved notSaved = {});
    // Logs "remove: <category> <index>", removes the first record naming the same entry, and
    // saves, also when nothing was removed; a failed save as for AddToFavorite.
    static void RemoveFromFavorite(engine::Engine& engine, const LikeData& data, NotSaved notSaved = {});
    // Why a save failed (the write's error text), in words a user understands ("the device is
    // full", "the app cannot write to its data folder").
    static std::string SaveFailureReason(const std::string& error);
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
    static void SaveOrRestore(engine::Engine& engine, std::vector<LikeData> before, NotSaved notSaved);
};
