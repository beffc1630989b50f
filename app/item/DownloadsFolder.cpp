/*
 * Reads the downloads folder afresh on each call and keeps no list between calls, so a returned
 * Mod is a snapshot that can go stale. Listing, deletion and the single-entry check share
 * IsListable, which needs the canonical folder from CanonicalFolder. Downloads in flight are
 * looked up in ItemScreen under the plain Folder() spelling, because that lookup compares strings.
 * A successful deletion raises Changed(), the one piece of state held here.
 */
#include "app/item/DownloadsFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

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

}  // namespace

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
    // The pointers lead into `catalogue`, so they hold only while the caller keeps it alive.
    // try_emplace leaves the first entry in place when two name the same file.
    std::unordered_map<std::string, const JsonImgStruct::MainData*> byFile;
    if (catalogue && catalogue->AllData)
        for (const auto& category : *catalogue->AllData)
            for (const auto& entry : category.Entries) {
                std::string file = FileNameOf(entry);
                if (!file.empty()) byFile.try_emplace(file, &entry);
            }
    std::error_code ec;
    // The error_code forms keep iteration from throwing. An error midway ends the loop, and the
    // mods found so far are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string fileName = it->path().filename().string();
        if (IsTemporaryName(fileName) || !IsListable(it->path(), folder)) continue;
        if (ItemScreen::IsDownloading(Folder(engine) + "/" + fileName)) continue;
        Mod mod;
        mod.fileName = fileName;
        mod.path = (folder / fileName).string();
        // Kept apart from `ec`, which the loop condition reads: a file whose size cannot be read
        // must not end the listing.
        std::error_code sizeError;
        mod.size = fs::file_size(it->path(), sizeError);
        ReadModified(it->path(), mod);
        auto named = byFile.find(fileName);
        if (named != byFile.end() && named->second->Name && !named->second->Name->empty()) {
            mod.name = std::string(*named->second->Name);
            mod.fromCatalogue = true;
        } else {
            mod.name = fileName;
        }
        mods.push_back(std::move(mod));
    }
    // File names are unique within the folder, so equal times still give one fixed order.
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

// Does not compare the size with the kept record, as ItemScreen::IsDownloaded does.
bool DownloadsFolder::IsDownloaded(engine::Engine& engine, const JsonImgStruct::MainData& entry) {
    std::string file = FileNameOf(entry);
    if (file.empty()) return false;
    fs::path folder = CanonicalFolder(engine);
    if (folder.empty()) return false;
    return IsListable(folder / file, folder) && !ItemScreen::IsDownloading(Folder(engine) + "/" + file);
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
