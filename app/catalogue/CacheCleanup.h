#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/catalogue/JsonImgStruct.h"

// Keeps the data folder bounded by the catalogue: removes the cached pictures that no entry of
// the catalogue names any more, and the temporary files of writers killed in an earlier run.
// Touches only names of those forms; everything else in the folder (the catalogue, the
// preferences, the log, whole downloads, folders) is left alone.
//
// Cached pictures: PictureKey::CacheFileName's names (and those of earlier versions), in the
// data folder. Temporaries, in the data folder and in "Downloads/":
//   ".<name>.tmp-<pid>-<n>"  an atomic write's; left alone while its process lives
//   "<name>.part-<xxxxxx>"   a download's; left alone when changed at or after startedBefore
//   ".<name>.unchecked"      a download waiting for its check (UncheckedPath); the same
// Runs on any thread: it reads nothing but the catalogue it is given and the folder.
class CacheCleanup {
public:
    struct Job {
        std::string dataDir;
        std::shared_ptr<const JsonImgStruct::Content> catalogue;
        bool withTemporaries = true;
        // Files changed from this moment on may belong to writers of this run.
        std::filesystem::file_time_type startedBefore = std::filesystem::file_time_type::max();
    };
    struct Result {
        std::size_t removedPictures = 0;
        std::size_t removedTemporaries = 0;
    };

    // Never throws: a file that cannot be looked at or removed is left where it is.
    static Result Run(const Job& job);

    // Whether a file name has the form of a cached picture.
    static bool IsCacheFileName(std::string_view name);
    // Where a download lies while it is checked: a hidden file beside the place it is to take
    // once it checked out, which the downloads folder does not list.
    static std::string UncheckedPath(const std::string& path);
};
