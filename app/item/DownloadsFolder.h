#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue/JsonImgStruct.h"
#include "engine/core/Event.h"

namespace engine {
class Engine;
}

// The mods in the downloads folder (data folder + "/Downloads"), as the downloads screen and
// the cards' "Downloaded" mark see them: whole files only (a download still streaming in, its
// partial file, and the temporary files of a writer are not listed), and nothing outside the
// folder (a symbolic link that leads out of it is neither listed nor deleted). Main thread only.
class DownloadsFolder {
public:
    struct Mod {
        // The name of the first catalogue entry (in catalogue order) whose file this is, else
        // the file name.
        std::string name;
        std::string fileName;
        std::string path;
        std::uintmax_t size = 0;
        std::time_t modified = 0;
        std::int64_t modifiedNanos = 0;
        bool fromCatalogue = false;
    };

    DownloadsFolder() = delete;

    static std::string Folder(engine::Engine& engine);
    // The folder's mods, newest first (then by file name). No folder, no mods.
    static std::vector<Mod> List(engine::Engine& engine, const JsonImgStruct::Content* catalogue);
    // Removes the mod's file after looking again that it is one the listing would show.
    // Returns false with a reason when it is not, or when the removal fails.
    static bool Delete(engine::Engine& engine, const Mod& mod, std::string& error);
    // The one test of "downloaded", which every screen asks: the entry's local file lies whole
    // in the folder (IsWholeDownload) and, when a record is kept beside it, is of this entry's
    // storage path.
    static bool IsDownloaded(engine::Engine& engine, const JsonImgStruct::MainData& entry);
    // Whether the file at `path` is a whole download: a file the folder shows, no download
    // running into it, and the size its kept record ("Dropbox-API-Result") tells, when there
    // is one that tells a size.
    static bool IsWholeDownload(engine::Engine& engine, const std::string& path);

    // The file name part of an entry's FilePath (after its last "/"); empty when it has none
    // or it could not name a file of the folder.
    static std::string FileNameOf(const JsonImgStruct::MainData& entry);
    // Where the entry's mod lies once downloaded: the folder and its file name when no entry of
    // the run's catalogue with another storage path ends in the same name (so files downloaded
    // before stay recognised), else the name with a mark of its path ("m0-1a2b3c4d.zip"), or
    // the plain name still when the file there is this entry's by its record. Empty when the
    // entry's path names no file.
    static std::string LocalPath(engine::Engine& engine, const JsonImgStruct::MainData& entry);
    // The storage path the record kept beside the file at `path` names; none without one.
    static std::optional<std::string> RecordedPath(const std::string& path);
    // Whether two storage paths name one file: equal but for ASCII case and a leading "/".
    static bool SameStoragePath(std::string_view a, std::string_view b);

    // Raised when a mod lands in the folder or leaves it through the app.
    static engine::Event& Changed();

    // "812 B", "4.2 KB", "3.1 MB": sizes as a person reads them (1 KB = 1024 bytes).
    static std::string SizeText(std::uintmax_t bytes);
};
