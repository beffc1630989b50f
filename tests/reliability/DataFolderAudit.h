#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace modshelf::reliability {

class AppRig;

// What a look at the app's data folder found, after a run that may have been killed at any moment.
struct AuditResult {
    // Each names a file and what is wrong with it; empty when the folder is sound.
    std::vector<std::string> problems;
    bool hasCatalogue = false;
    int pictures = 0;
    int downloads = 0;
    // Temporary files a killed writer left; each is harmless as long as nothing takes it for whole.
    int leftoverTemporaries = 0;
    // The favourites as stored, or none when nothing is stored.
    std::optional<std::string> favourites;
    std::set<std::string> outboxIds;
};

// Checks that no file the app wrote is partial or foreign: the catalogue is the served one,
// every cached picture is the served picture of its entry and decodes, every file in Downloads/
// is the served mod of that name byte for byte, the preferences are whole JSON, and every record
// in the attribution outbox is whole and named by its id.
class DataFolderAudit {
public:
    static AuditResult Audit(const std::filesystem::path& dataDir, const AppRig& rig);
    // Whether `name` is a temporary file of the engine's atomic writes or of a streamed download.
    static bool IsTemporaryName(const std::string& name);
};

}  // namespace modshelf::reliability
