#include "app/item/DownloadsFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "app/catalogue/RunCatalogue.h"
#include "app/item/DownloadRecord.h"
#include "app/item/ItemScreen.h"
#include "engine/core/Engine.h"
#include "engine/platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// Writers put their temporary files beside the real one: ".<name>.tmp-…" and "<name>.part-…".
bool IsTemporaryName(const std::string& name) {
    // The leading-dot rule also hides the size records that ItemScreen keeps beside the files,
    // such as ".a.mcaddon.result.json".
    return name.empty() || name.front() == '.' || name.find(".part-") != std::string::npos;
}

// The file at `path` when it is one the folder shows: a regular file, or a link to one that
// stays inside the folder.
bool IsListable(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    // Looks at the link itself; a plain status call would follow it and the symlink test below
    // would never hold.
    fs::file_status own = fs::symlink_status(path, ec);
    if (ec) return false;
    if (fs::is_symlink(own)) {
        fs::path target = fs::canonical(path, ec);
        if (ec) return false;
        // Compares whole path components, so with the folder "/data/Downloads" a target
        // "/data/Downloads2/x" is refused although the text begins alike. This works only when
        // `folder` is canonical too.
        auto [end, _] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
        if (end != folder.end()) return false;
    }
    // Follows links, so a link to a directory is refused here, and a failed look-up counts as not
    // listable.
    return fs::is_regular_file(path, ec);
}

// When the file was last written, to the nanosecond: two mods downloaded within a second
// still come newest first.
void ReadModified(const fs::path& path, DownloadsFolder::Mod& mod) {
    struct stat info {};
    // On failure both times stay 0 and the mod sorts as the oldest. A link gets the time of its
    // target.
    if (::stat(path.c_str(), &info) != 0) return;
    mod.modified = info.st_mtim.tv_sec;
    mod.modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// Gives an empty path when the folder does not exist or cannot be resolved; callers test for that
// before they trust any path built from it.
fs::path CanonicalFolder(engine::Engine& engine) {
    std::error_code ec;
    fs::path folder = fs::canonical(DownloadsFolder::Folder(engine), ec);
    return ec ? fs::path() : folder;
}

std::optional<DownloadRecord> ReadRecord(const std::string& path) {
    std::ifstream in(ItemScreen::ResultHeaderPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    return DownloadRecord::Parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::shared_ptr<const JsonImgStruct::Content> RunContent(engine::Engine& engine) {
    RunCatalogue& catalogue = RunCatalogue::Of(engine);
    return catalogue.Available() ? catalogue.TryCurrent() : nullptr;
}

// The file names that entries of different storage paths end in, for one catalogue at a time.
const std::unordered_set<std::string>& SharedNames(const std::shared_ptr<const JsonImgStruct::Content>& content) {
    static std::weak_ptr<const JsonImgStruct::Content> of;
    static std::unordered_set<std::string> shared;
    if (of.lock() == content) return shared;
    of = content;
    shared.clear();
    if (!content || !content->AllData) return shared;
    std::unordered_map<std::string, std::string_view> first;
    for (const auto& category : *content->AllData)
        for (const auto& entry : category.Entries) {
            std::string name = DownloadsFolder::FileNameOf(entry);
            if (name.empty()) continue;
            const std::string_view path = *entry.FilePath;
            auto [it, added] = first.try_emplace(name, path);
            if (!added && !DownloadsFolder::SameStoragePath(it->second, path)) shared.insert(std::move(name));
        }
    return shared;
}

// "m0.zip" of "mods/c4/m0.zip" as "m0-<8 hex digits of the path>.zip".
std::string MarkedName(const std::string& name, std::string_view storagePath) {
    std::uint32_t hash = 2166136261u;
    for (size_t i = storagePath.find_first_not_of('/'); i < storagePath.size(); ++i) {
        hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(storagePath[i])));
        hash *= 16777619u;
    }
    char mark[12];
    std::snprintf(mark, sizeof mark, "-%08x", hash);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + mark;
    return name.substr(0, dot) + mark + name.substr(dot);
}

// A storage path as SameStoragePath compares it: no leading "/", ASCII case folded.
std::string StorageKey(std::string_view path) {
    path.remove_prefix(std::min(path.size(), path.find_first_not_of('/')));
    std::string key(path);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// Whether the file at `path` is a whole download, with the record kept beside it, read once.
struct Whole {
    bool whole = false;
    std::optional<DownloadRecord> record;
};

Whole ReadWhole(engine::Engine& engine, const std::string& path) {
    const fs::path folder = CanonicalFolder(engine);
    if (folder.empty() || ItemScreen::IsDownloading(path)) return {};
    const fs::path file = folder / fs::path(path).filename();
    if (fs::path(path).parent_path() != fs::path(DownloadsFolder::Folder(engine)) || !IsListable(file, folder))
        return {};
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return {};
    // A file of another size than the service reported is damaged or cut.
    Whole found{true, ReadRecord(path)};
    if (found.record && found.record->size && *found.record->size != size) found.whole = false;
    return found;
}

}  // namespace

bool DownloadsFolder::SameStoragePath(std::string_view a, std::string_view b) {
    a.remove_prefix(std::min(a.size(), a.find_first_not_of('/')));
    b.remove_prefix(std::min(b.size(), b.find_first_not_of('/')));
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> DownloadsFolder::RecordedPath(const std::string& path) {
    auto record = ReadRecord(path);
    return record ? record->pathDisplay : std::nullopt;
}

std::string DownloadsFolder::LocalPath(engine::Engine& engine, const JsonImgStruct::MainData& entry) {
    const std::string name = FileNameOf(entry);
    if (name.empty()) return {};
    const std::string plain = Folder(engine) + "/" + name;
    const auto content = RunContent(engine);
    if (!content || !SharedNames(content).contains(name)) return plain;
    // A file downloaded before the name came to be shared is kept where it lies.
    if (auto recorded = RecordedPath(plain); recorded && SameStoragePath(*recorded, *entry.FilePath)) return plain;
    return Folder(engine) + "/" + MarkedName(name, *entry.FilePath);
}

bool DownloadsFolder::IsWholeDownload(engine::Engine& engine, const std::string& path) {
    return ReadWhole(engine, path).whole;
}

engine::Event& DownloadsFolder::Changed() {
    // One event for the whole process, made at first use and shared by every engine in it.
    static engine::Event changed;
    return changed;
}

std::string DownloadsFolder::Folder(engine::Engine& engine) {
    return engine.GetService<engine::Paths>().dataDir + "/Downloads";
}

// "mods/new/pack.mcaddon" gives "pack.mcaddon", and a path that ends in "/" gives an empty name,
// which callers treat as having no file.
std::string DownloadsFolder::FileNameOf(const JsonImgStruct::MainData& entry) {
    if (!entry.FilePath) return {};
    std::string path(*entry.FilePath);
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == ".." || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    return name;
}

std::vector<DownloadsFolder::Mod> DownloadsFolder::List(engine::Engine& engine,
                                                        const JsonImgStruct::Content* catalogue) {
    std::vector<Mod> mods;
    fs::path folder = CanonicalFolder(engine);
    if (folder.empty()) return mods;
    // The entries by the local file name they download to and by their storage path (the
    // first in catalogue order).
    std::unordered_map<std::string, const JsonImgStruct::MainData*> byFile;
    std::unordered_map<std::string, const JsonImgStruct::MainData*> byPath;
    if (catalogue && catalogue->AllData)
        for (const auto& category : *catalogue->AllData)
            for (const auto& entry : category.Entries) {
                std::string file = fs::path(LocalPath(engine, entry)).filename().string();
                if (!file.empty()) byFile.try_emplace(file, &entry);
                if (entry.FilePath) byPath.try_emplace(StorageKey(*entry.FilePath), &entry);
            }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string fileName = it->path().filename().string();
        if (IsTemporaryName(fileName) || !IsListable(it->path(), folder)) continue;
        const std::string path = Folder(engine) + "/" + fileName;
        // Only whole mods: a download still coming in or one cut short is not offered.
        const Whole found = ReadWhole(engine, path);
        if (!found.whole) continue;
        Mod mod;
        mod.fileName = fileName;
        mod.path = (folder / fileName).string();
        std::error_code sizeError;
        mod.size = fs::file_size(it->path(), sizeError);
        ReadModified(it->path(), mod);
        // The entry the file's record names, else the one that downloads to this name.
        const JsonImgStruct::MainData* owner = nullptr;
        if (found.record && found.record->pathDisplay) {
            if (auto recorded = byPath.find(StorageKey(*found.record->pathDisplay)); recorded != byPath.end())
                owner = recorded->second;
        } else if (auto named = byFile.find(fileName); named != byFile.end()) {
            owner = named->second;
        }
        if (owner && owner->Name && !owner->Name->empty()) {
            mod.name = std::string(*owner->Name);
            mod.fromCatalogue = true;
        } else {
            mod.name = fileName;
        }
        mods.push_back(std::move(mod));
    }
    std::sort(mods.begin(), mods.end(), [](const Mod& a, const Mod& b) {
        return a.modifiedNanos != b.modifiedNanos ? a.modifiedNanos > b.modifiedNanos : a.fileName < b.fileName;
    });
    return mods;
}

// Trusts only mod.fileName and builds the path again from the folder; mod.path is not used. The
// slash test keeps the name to a direct child of the folder.
bool DownloadsFolder::Delete(engine::Engine& engine, const Mod& mod, std::string& error) {
    fs::path folder = CanonicalFolder(engine);
    fs::path path = folder / mod.fileName;
    if (folder.empty() || mod.fileName.empty() || mod.fileName.find('/') != std::string::npos ||
        IsTemporaryName(mod.fileName) || !IsListable(path, folder)) {
        error = "\"" + mod.fileName + "\" is not a mod of the downloads folder";
        return false;
    }
    std::error_code ec;
    // A link inside the folder goes, never what it points to.
    if (!fs::remove(path, ec) || ec) {
        // The removal also returns false without an error code when the file has already gone; the
        // message then carries no cause.
        error = "could not delete \"" + mod.fileName + "\"" + (ec ? ": " + ec.message() : "");
        return false;
    }
    // The size record the download kept beside the file goes with it.
    fs::remove(ItemScreen::ResultHeaderPath((fs::path(Folder(engine)) / mod.fileName).string()), ec);
    // Reached only after the mod itself is gone. Whether its size record could be removed does not
    // change the result.
    Changed().Invoke();
    return true;
}

bool DownloadsFolder::IsDownloaded(engine::Engine& engine, const JsonImgStruct::MainData& entry) {
    // Nothing downloaded: no catalogue is looked through.
    std::error_code ec;
    if (!entry.FilePath || !fs::is_directory(Folder(engine), ec)) return false;
    const std::string path = LocalPath(engine, entry);
    if (path.empty()) return false;
    const Whole found = ReadWhole(engine, path);
    if (!found.whole) return false;
    // The file of another mod that ends in the same name is not this one's.
    return !found.record || !found.record->pathDisplay || SameStoragePath(*found.record->pathDisplay, *entry.FilePath);
}

// 4300 bytes are 4.199 KB and give "4.2 KB"; 15000 bytes are 14.6 KB and give "15 KB", since
// values from 10 up lose the decimal. Division stops at TB, so larger sizes stay in that unit.
std::string DownloadsFolder::SizeText(std::uintmax_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) value /= 1024, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}
