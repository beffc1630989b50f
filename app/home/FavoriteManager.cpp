/*
 * Keeps the liked entries in memory, converts them to and from JSON, and keeps them in step with
 * the preferences. AddToFavorite and RemoveFromFavorite change likedMods first, then hand the
 * previous list to SaveOrRestore, which undoes the change when the write fails. One shared
 * SaveTrack relates overlapping writes to each other, so a failed one is undone only when no newer
 * one follows. CurrentPlace and RecordFor translate between records and catalogue positions.
 */
#include "app/home/FavoriteManager.h"

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/Preferences.h"

std::vector<LikeData> FavoriteManager::likedMods;

namespace {

// These names are the stored format, shared by Serialize and Parse. After a rename, lists already
// stored would read as if the member were absent (0, false or no value), with no error.
constexpr const char* IndexKey = "IndexQuill741";
constexpr const char* CategoryKey = "CategoryQuill741";
constexpr const char* RatingKey = "RatingQuill741";
constexpr const char* IsNewKey = "IsNewQuill741";
constexpr const char* FilePathKey = "FilePathQuill741";

// An absent or null member reads as 0, while a string, a number written with a fraction or one
// outside the 32-bit range throws.
std::int32_t ReadInt32(const nlohmann::json& record, const char* key, size_t position) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return 0;
    if (it->is_number_integer()) {
        // The parser stores non-negative integers as unsigned, and they need their own test: read
        // as signed, 18446744073709551615 would turn into -1 and pass the range check below.
        if (it->is_number_unsigned()) {
            auto value = it->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                return static_cast<std::int32_t>(value);
        } else {
            auto value = it->get<std::int64_t>();
            if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(value);
        }
    }
    throw std::runtime_error("favourite " + std::to_string(position) + ": \"" + key +
                             "\" is not a 32-bit whole number");
}

}  // namespace

std::string FavoriteManager::Serialize(const std::vector<LikeData>& likes) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const LikeData& like : likes) {
        nlohmann::ordered_json record;
        record[IndexKey] = like.Index;
        record[CategoryKey] = like.Category ? nlohmann::ordered_json(*like.Category) : nlohmann::ordered_json(nullptr);
        record[RatingKey] = like.Rating;
        record[IsNewKey] = like.IsNew;
        // Only records that have it carry the fifth member, so a list of older records keeps
        // the form it had.
        if (like.FilePath) record[FilePathKey] = *like.FilePath;
        list.push_back(std::move(record));
    }
    // dump throws on text that is not valid UTF-8; during a change, the catch in SaveOrRestore
    // then treats it as a failed write.
    return list.dump();
}

// Reads all or nothing: one bad record throws, and the records read before it are dropped with the
// local list.
std::vector<LikeData> FavoriteManager::Parse(std::string_view text, std::vector<std::string>* warnings) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // a number beyond the double range is an out_of_range
        throw std::runtime_error(std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_array()) throw std::runtime_error("not a JSON array");
    std::vector<LikeData> likes;
    likes.reserve(document.size());
    for (size_t i = 0; i < document.size(); ++i) {
        const nlohmann::json& record = document[i];
        if (!record.is_object()) throw std::runtime_error("favourite " + std::to_string(i) + " is not a JSON object");
        std::optional<std::string> category;
        if (auto it = record.find(CategoryKey); it != record.end() && !it->is_null()) {
            if (!it->is_string())
                throw std::runtime_error("favourite " + std::to_string(i) + ": \"" + CategoryKey +
                                         "\" is not a string");
            category = it->get<std::string>();
        }
        bool isNew = false;
        if (auto it = record.find(IsNewKey); it != record.end() && !it->is_null()) {
            if (!it->is_boolean())
                throw std::runtime_error("favourite " + std::to_string(i) + ": \"" + IsNewKey +
                                         "\" is not true or false");
            isNew = it->get<bool>();
        }
        std::optional<std::string> filePath;
        // A wrong type is tolerated for this member alone, since category and index can still name
        // the entry.
        if (auto it = record.find(FilePathKey); it != record.end() && !it->is_null()) {
            if (it->is_string())
                filePath = it->get<std::string>();
            else if (warnings)
                warnings->push_back("favourite " + std::to_string(i) + ": \"" + FilePathKey +
                                    "\" is not a string; the record names its entry by its place");
        }
        likes.emplace_back(ReadInt32(record, IndexKey, i), std::move(category), ReadInt32(record, RatingKey, i), isNew,
                           std::move(filePath));
    }
    return likes;
}

namespace {

// The saves of the list on their way off the main thread, and what the file holds.
struct SaveTrack {
    // Each save writes the whole list, so the file holds the list of the last save that
    // succeeded; a failed one leaves it as it was.
    std::vector<LikeData> saved;
    std::uint64_t queued = 0;  // saves queued so far
    // Writes begun and not yet completed, restoring writes included. While it is 0, the next
    // change refreshes `saved` from the list it starts from.
    std::size_t pending = 0;
};
SaveTrack& Track() {
    static SaveTrack track;
    return track;
}

}  // namespace

void FavoriteManager::LoadLikes(engine::Engine& engine) {
    // A start: no save of this run is on its way yet.
    Track() = {};
    std::string text = engine.GetService<engine::Preferences>().GetString(std::string(PrefsKey), "");
    if (text.empty()) return;
    try {
        std::vector<std::string> warnings;
        likedMods = Parse(text, &warnings);
        for (const std::string& warning : warnings) engine.GetLog().Warning(warning);
    } catch (const std::exception& e) {
        engine.GetLog().Error("The favourites stored under \"" + std::string(PrefsKey) +
                              "\" cannot be read: " + e.what());
    }
}

engine::DiskWrite FavoriteManager::SaveLikes(engine::Engine& engine) {
    return engine.GetService<engine::Preferences>().SetString(std::string(PrefsKey), Serialize(likedMods));
}

void FavoriteManager::AddToFavorite(engine::Engine& engine, LikeData data, NotSaved notSaved) {
    engine.GetLog().Info("add " + data.ToString());
    std::vector<LikeData> before = likedMods;
    likedMods.push_back(std::move(data));
    SaveOrRestore(engine, std::move(before), std::move(notSaved));
}

void FavoriteManager::RemoveFromFavorite(engine::Engine& engine, const LikeData& data, NotSaved notSaved) {
    engine.GetLog().Info("remove: " + data.ToString());
    std::vector<LikeData> before = likedMods;
    for (auto it = likedMods.begin(); it != likedMods.end(); ++it) {
        if (it->NamesSameEntry(data)) {
            likedMods.erase(it);
            break;
        }
    }
    SaveOrRestore(engine, std::move(before), std::move(notSaved));
}

// Saves likedMods, which the caller has already changed. A throw on the spot puts `before` back, a
// write already done and successful needs no follow-up, and anything else is settled in the
// completion, which may by then find newer changes in likedMods.
void FavoriteManager::SaveOrRestore(engine::Engine& engine, std::vector<LikeData> before, NotSaved notSaved) {
    SaveTrack& track = Track();
    // With nothing on its way, the file holds what the list held before this change.
    if (track.pending == 0) track.saved = before;
    // The completion keeps this after the call has returned, so `notSaved` is copied in, while the
    // engine is held by reference and must outlive the writes.
    auto notSave = [&engine, notSaved](const std::string& error) {
        engine.GetLog().Error("The favourites could not be saved: " + error);
        if (notSaved) notSaved(SaveFailureReason(error));
    };
    engine::DiskWrite write;
    try {
        write = SaveLikes(engine);
    } catch (const std::exception& e) {
        likedMods = std::move(before);
        notSave(e.what());
        return;
    }
    if (write.IsDone() && write.Result().ok) {
        if (track.pending == 0) track.saved = likedMods;
        return;
    }
    // The number tells a completion whether its save is the newest. Say A is added to an empty
    // list as save 1, then B as save 2. If 1 fails, 2 still carries both and nothing is undone
    // yet; if 1 succeeds and 2 fails, `saved` holds A alone and the list goes back to it.
    const std::uint64_t number = ++track.queued;
    ++track.pending;
    // `list` is a copy of what this write carries, because likedMods may have changed by the time
    // it completes.
    write.OnDone([&engine, number, list = likedMods, notSave](const engine::DiskWriteResult& result) {
        SaveTrack& track = Track();
        --track.pending;
        if (result.ok) {
            track.saved = list;
            return;
        }
        // A later save on its way decides what the file holds.
        if (number != track.queued) return;
        likedMods = track.saved;
        // The preferences keep the value of the failed write in memory; it is put back, so
        // that no later write of theirs stores the favourite that was not saved.
        engine::DiskWrite restore = SaveLikes(engine);
        // The restoring write counts as the newest save. It also keeps `pending` above 0 until it
        // completes, so a change made meanwhile does not take its own `before` for the file's
        // content.
        ++track.queued;
        ++track.pending;
        restore.OnDone([list = likedMods](const engine::DiskWriteResult& restored) {
            --Track().pending;
            if (restored.ok) Track().saved = list;
        });
        notSave(result.error);
    });
}

std::string FavoriteManager::SaveFailureReason(const std::string& error) {
    if (error.find("No space left") != std::string::npos || error.find("Disk quota") != std::string::npos)
        return "the device is full";
    return "the app cannot write to its data folder";
}

bool FavoriteManager::IsLiked(const LikeData& data) {
    for (const LikeData& like : likedMods)
        if (like.NamesSameEntry(data)) return true;
    return false;
}

// The result points at a name inside `catalogue` and must not be used after the catalogue is gone.
// If a category name occurs twice, the first one counts as the record's own.
FavoriteManager::Place FavoriteManager::CurrentPlace(const LikeData& like, const JsonImgStruct::Content& catalogue) {
    if (!catalogue.AllData) return {};
    const JsonImgStruct::Category* own = nullptr;
    if (like.Category)
        for (const auto& category : *catalogue.AllData)
            if (category.Name == *like.Category) {
                own = &category;
                break;
            }
    if (!like.FilePath) {
        if (!own || like.Index < 0 || static_cast<size_t>(like.Index) >= own->Entries.size()) return {};
        return {&own->Name, like.Index};
    }
    auto find = [&](const JsonImgStruct::Category& category) -> Place {
        // like.FilePath is set at this point, so an entry without a path never matches; of several
        // with the same path, the first wins.
        for (size_t j = 0; j < category.Entries.size(); ++j)
            if (category.Entries[j].FilePath == like.FilePath) return {&category.Name, static_cast<int>(j)};
        return {};
    };
    // Where it stood when liked is the likely place, then its category, then the others.
    if (own) {
        // Testing the old position first matters when entries share a path: with paths x, y, x and
        // a record for x at index 2, this gives 2, where the search alone would give 0.
        if (like.Index >= 0 && static_cast<size_t>(like.Index) < own->Entries.size() &&
            own->Entries[static_cast<size_t>(like.Index)].FilePath == like.FilePath)
            return {&own->Name, like.Index};
        if (Place place = find(*own)) return place;
    }
    for (const auto& category : *catalogue.AllData)
        if (&category != own)
            if (Place place = find(category)) return place;
    return {};
}

// A null catalogue, an unknown category or an index out of range is no error: the record simply
// gets no path, and CurrentPlace then goes by its category and index.
LikeData FavoriteManager::RecordFor(const std::string& category, int index, int rating, bool isNew,
                                    const JsonImgStruct::Content* catalogue) {
    std::optional<std::string> filePath;
    if (catalogue && catalogue->AllData)
        if (const auto* entries = catalogue->AllData->Find(category))
            if (index >= 0 && static_cast<size_t>(index) < entries->size())
                if (const auto& path = (*entries)[static_cast<size_t>(index)].FilePath; path && !path->empty())
                    filePath = std::string(*path);
    return LikeData(index, category, rating, isNew, std::move(filePath));
}

void FavoriteManager::OnCreate() { LoadLikes(GetEngine()); }
