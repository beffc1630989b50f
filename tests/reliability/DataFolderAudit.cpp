/*
 * Checks an app's data folder against what the test rig serves, and gathers what it finds into one
 * result instead of stopping at the first fault. It first builds two lookup tables from the served
 * catalogue, one from cache file name to picture and one from file name to mod. Three passes then
 * use them or the files' own contents: the top folder, the Downloads folder and the attribution
 * outbox. In each pass, names of unfinished writes are counted apart before a file's content is
 * judged, so a killed writer's leftovers are not reported as problems.
 */
#include "tests/reliability/DataFolderAudit.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/SHAKAL.h"
#include "engine/gfx/Texture.h"
#include "engine/gfx/TextureStore.h"
#include "sdk/attribution/AdRevenue.h"
#include "tests/reliability/AppRig.h"
#include "tools/sample_content/SampleContent.h"

namespace fs = std::filesystem;

namespace modshelf::reliability {

namespace {

// A file that cannot be opened gives an empty vector, not an error, so a caller sees it as
// differing content or as text that does not parse.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
    auto bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

bool DataFolderAudit::IsTemporaryName(const std::string& name) {
    // WriteFileAtomically: ".<name>.tmp-<pid>-<n>"; a streamed body: "<name>.part-XXXXXX"; a
    // downloaded mod while it is checked: ".<name>.unchecked".
    return (name.starts_with(".") && name.find(".tmp-") != std::string::npos) ||
           name.find(".part-") != std::string::npos || (name.starts_with(".") && name.ends_with(".unchecked"));
}

AuditResult DataFolderAudit::Audit(const fs::path& dataDir, const AppRig& rig) {
    AuditResult result;
    auto problem = [&](const fs::path& file, const std::string& what) {
        result.problems.push_back(fs::relative(file, dataDir).string() + ": " + what);
    };

    // Every cache file name the served catalogue can give, with the picture it must hold.
    std::map<std::string, std::string> pictureOf;
    std::map<std::string, std::string> modOf;
    // The lookups here sit outside any try block: a served catalogue without these keys ends the
    // audit with an exception instead of adding a problem.
    for (const auto& [category, entries] : rig.Catalogue().at("elkoh6f").items()) {
        for (size_t j = 0; j < entries.size(); ++j) {
            const std::string picture = entries[j].at("w9a4g").get<std::string>();
            pictureOf[PictureKey::CacheFileName(picture)] = picture;
            std::string mod = entries[j].at("4mt5").get<std::string>();
            // The key is the part after the last slash: "/mods/a.zip" gives "a.zip". Without a
            // slash, rfind gives npos, which wraps to 0 when 1 is added, so the whole string is
            // the key. If two mods share a file name, the later one replaces the earlier.
            modOf[mod.substr(mod.rfind('/') + 1)] = mod;
        }
    }

    engine::gfx::TextureStore store;
    std::error_code ec;
    // With an error code passed in, a folder that cannot be opened gives an empty range instead of
    // an exception. A missing data folder therefore adds no problem and shows only as hasCatalogue
    // staying false.
    for (const auto& entry : fs::directory_iterator(dataDir, ec)) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        // Directories are passed over here whatever their name; Downloads and the outbox get their
        // own passes below.
        if (entry.is_directory()) continue;
        if (IsTemporaryName(name)) {
            ++result.leftoverTemporaries;
            continue;
        }
        if (name == JsonImgStruct::Content::LocalFileName) {
            result.hasCatalogue = true;
            if (ReadBytes(path) != rig.Served(tools::sample_content::SampleContent::CataloguePath))
                problem(path, "is not the served catalogue");
            // Reading is tried even when the bytes differ, so one file can add two problems.
            try {
                JsonImgStruct::Content::ReadFile(path);
            } catch (const std::exception& e) {
                problem(path, std::string("does not read as a catalogue: ") + e.what());
            }
        } else if (auto picture = pictureOf.find(name); picture != pictureOf.end()) {
            // Counted before the checks, so the total includes pictures that are then reported.
            ++result.pictures;
            std::vector<std::uint8_t> bytes = ReadBytes(path);
            if (bytes != rig.Served(picture->second)) problem(path, "is not the served " + picture->second);
            try {
                // A null texture and an exception both count as a failure to decode.
                engine::gfx::TextureRef texture = SHAKAL::CreateTexture(store, &bytes);
                if (!texture)
                    problem(path, "does not decode");
                else
                    texture->Destroy();
            } catch (const std::exception& e) {
                problem(path, std::string("does not decode: ") + e.what());
            }
        } else if (name == RunCatalogue::ETagPathOf(std::string(JsonImgStruct::Content::LocalFileName))) {
            // Written after the catalogue it stands for, so it names the served one or is absent.
            if (RunCatalogue::ReadETag((dataDir / JsonImgStruct::Content::LocalFileName).string()).empty())
                problem(path, "is not an entity tag");
        } else if (name == "preferences.json") {
            try {
                auto preferences = nlohmann::json::parse(ReadText(path));
                const auto& strings = preferences.at("strings");
                // A missing key leaves favourites unset, which differs from a stored empty string.
                // A missing "strings" object or a value that is not a string throws, and is
                // reported below.
                if (strings.contains("LikeListBrant741"))
                    result.favourites = strings.at("LikeListBrant741").get<std::string>();
            } catch (const std::exception& e) {
                problem(path, std::string("is not whole: ") + e.what());
            }
        } else if (name != "modshelf.log" && name != "modshelf.log.1") {
            problem(path, "is a file the app has no reason to write");
        }
    }
    store.FreeDestroyed();

    for (const auto& entry : fs::directory_iterator(dataDir / "Downloads", ec)) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryName(name)) {
            ++result.leftoverTemporaries;
            continue;
        }
        // The service's Dropbox-API-Result of a download, kept beside the file: JSON naming its size.
        if (name.size() > 13 && name[0] == '.' && name.substr(name.size() - 12) == ".result.json") {
            // The suffix has 12 characters and the leading dot is one more, so 13 come off:
            // ".a.zip.result.json" has 18 and leaves the 5 of "a.zip". The length test above
            // ensures that at least one character remains.
            const std::string file = name.substr(1, name.size() - 13);
            if (modOf.find(file) == modOf.end()) problem(entry.path(), "is the result of no served mod");
            try {
                auto kept = nlohmann::json::parse(ReadText(entry.path()));
                // The parser stores whole numbers from zero up as unsigned, so a negative,
                // fractional or quoted size is reported here, while a missing one throws. The
                // value is not compared with the file's length.
                if (!kept.at("size").is_number_unsigned()) problem(entry.path(), "holds no size");
            } catch (const std::exception& e) {
                problem(entry.path(), std::string("is not whole: ") + e.what());
            }
            continue;
        }
        ++result.downloads;
        auto mod = modOf.find(name);
        if (mod == modOf.end())
            problem(entry.path(), "is no served mod");
        else if (ReadBytes(entry.path()) != rig.Served(mod->second))
            problem(entry.path(), "differs from the served " + mod->second);
    }

    const fs::path outbox = dataDir / "attribution-outbox";
    for (const auto& entry : fs::directory_iterator(outbox, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            // An empty "rejected" folder is accepted; one with content, or any other directory, is
            // a problem.
            if (name != "rejected" || !fs::is_empty(entry.path())) problem(entry.path(), "holds records set aside");
            continue;
        }
        if (IsTemporaryName(name)) {
            ++result.leftoverTemporaries;
            continue;
        }
        try {
            attribution::AdRevenue record = attribution::AdRevenue::FromJson(ReadText(entry.path()));
            // The stem drops only the last extension, so "a.b.json" must hold the record "a.b".
            if (entry.path().stem().string() != record.id) problem(entry.path(), "holds the record " + record.id);
            // The id comes from the content and is kept even when the file name disagrees; as this
            // is a set, two files with the same id count once.
            result.outboxIds.insert(record.id);
        } catch (const std::exception& e) {
            problem(entry.path(), std::string("is not a whole record: ") + e.what());
        }
    }
    return result;
}

}  // namespace modshelf::reliability
