/*
 * Deletes cached pictures and leftover temporary files, deciding from a file's name first and then
 * from the catalogue, its writer's process or its age. Run gathers the names the catalogue still
 * needs, sweeps the data folder against them, then has RemoveTemporaries go through that folder
 * and its downloads. Errors come back as codes and lead to a file being kept.
 */
#include "app/catalogue/CacheCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "app/catalogue/PictureKey.h"

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllOf(std::string_view text, bool (*test)(char)) {
    for (char c : text)
        if (!test(c)) return false;
    return true;
}

// ".<name>.tmp-<pid>-<n>": the pid of the writer, or 0 when the name has another form.
long TemporaryWriter(std::string_view name) {
    if (name.size() < 2 || name.front() != '.') return 0;
    // Searched from the end, as the name itself may hold ".tmp-". For ".a.png.tmp-123-4" this is
    // 6, the rest is "123-4" and the pid 123.
    const size_t tmp = name.rfind(".tmp-");
    if (tmp == std::string_view::npos || tmp == 0) return 0;
    std::string_view rest = name.substr(tmp + 5);
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
    const std::string_view pid = rest.substr(0, dash);
    // At most nine digits, so the number fits a 32-bit pid_t.
    if (pid.size() > 9 || !AllOf(pid, IsDigit) || !AllOf(rest.substr(dash + 1), IsDigit)) return 0;
    return std::strtol(std::string(pid).c_str(), nullptr, 10);
}

constexpr std::string_view UncheckedSuffix = ".unchecked";

bool IsPartFile(std::string_view name) {
    const size_t part = name.rfind(".part-");
    // Six characters of ".part-" and six after it: "mod.zip.part-a1B2c3" has 7 + 12 = 19.
    if (part != std::string_view::npos && part > 0 && name.size() == part + 6 + 6) return true;
    return name.size() > UncheckedSuffix.size() + 1 && name.front() == '.' && name.ends_with(UncheckedSuffix);
}

bool ProcessLives(long pid) {
    // Signal 0 delivers nothing and just tests the pid. ESRCH alone proves the process gone; a
    // refusal for lack of rights means it exists.
    return pid == static_cast<long>(::getpid()) || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool Remove(const fs::path& path) {
    std::error_code ec;
    // False also when the file had already gone, so the counts hold only what was removed here.
    return fs::remove(path, ec) && !ec;
}

size_t RemoveTemporaries(const fs::path& folder, fs::file_time_type startedBefore) {
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const std::string name = it->path().filename().string();
        bool stale = false;
        // A name with a pid is judged by its process alone, whatever its age.
        if (long pid = TemporaryWriter(name); pid > 0) {
            stale = !ProcessLives(pid);
        } else if (IsPartFile(name)) {
            const auto changed = it->last_write_time(fileError);
            // With startedBefore left at its default maximum, practically any readable time counts
            // as old.
            stale = !fileError && changed < startedBefore;
        }
        if (stale && Remove(it->path())) ++removed;
    }
    return removed;
}

}  // namespace

bool CacheCleanup::IsCacheFileName(std::string_view name) { return PictureKey::IsCacheFileName(name); }

std::string CacheCleanup::UncheckedPath(const std::string& path) {
    const fs::path file(path);
    // "Downloads/a.zip" becomes "Downloads/.a.zip.unchecked", a form IsPartFile must go on
    // recognising.
    return (file.parent_path() / ("." + file.filename().string() + std::string(UncheckedSuffix))).string();
}

CacheCleanup::Result CacheCleanup::Run(const Job& job) {
    Result result;
    const fs::path folder(job.dataDir);
    // Without a catalogue every picture would look unnamed, so none is removed. A catalogue that
    // is there but empty does clear them all.
    if (job.catalogue && job.catalogue->AllData) {
        std::unordered_set<std::string> named;
        for (const auto& category : *job.catalogue->AllData) {
            for (const auto& entry : category.Entries)
                if (entry.ImgPath && !entry.ImgPath->empty()) named.insert(PictureKey::CacheFileName(*entry.ImgPath));
        }
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code fileError;
            if (!IsCacheFileName(name) || named.contains(name) || !it->is_regular_file(fileError)) continue;
            if (Remove(it->path())) ++result.removedPictures;
        }
    }
    if (job.withTemporaries) {
        result.removedTemporaries += RemoveTemporaries(folder, job.startedBefore);
        // A missing folder ends the sweep at once with a count of 0.
        result.removedTemporaries += RemoveTemporaries(folder / "Downloads", job.startedBefore);
    }
    return result;
}
