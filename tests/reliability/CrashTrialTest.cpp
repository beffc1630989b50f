#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/home/FavoriteManager.h"
#include "tests/reliability/AppRig.h"
#include "tests/reliability/DataFolderAudit.h"
#include "tests/tools/harness/TempFolder.h"
#include "tools/sample_content/SampleContent.h"

namespace fs = std::filesystem;
using namespace modshelf::reliability;

namespace {

// The favourites as the log and the store name them: category and position.
using Favourites = std::vector<std::pair<std::string, int>>;

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t CountContaining(const std::string& text, const std::string& fragment) {
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

Favourites Stored(const std::optional<std::string>& value) {
    Favourites list;
    if (!value || value->empty()) return list;
    for (const LikeData& like : FavoriteManager::Parse(*value))
        list.emplace_back(like.Category.value_or(""), like.Index);
    return list;
}

// The lists the favourites went through in one run, by its log: the list it started with, then
// one after each change it logged. A change is logged just before its save, so the stored list
// after a kill is the last of these or, when the kill fell inside that save, the one before.
std::vector<Favourites> FavouriteHistory(Favourites start, const std::string& runLog) {
    std::vector<Favourites> history{start};
    for (const std::string& line : Lines(runLog)) {
        const std::string add = "[info] add ", remove = "[info] remove: ";
        bool adding = line.rfind(add, 0) == 0;
        if (!adding && line.rfind(remove, 0) != 0) continue;
        std::string rest = line.substr(adding ? add.size() : remove.size());
        size_t space = rest.rfind(' ');
        std::pair<std::string, int> entry{rest.substr(0, space), std::stoi(rest.substr(space + 1))};
        if (adding) {
            start.push_back(entry);
        } else if (auto it = std::find(start.begin(), start.end(), entry); it != start.end()) {
            start.erase(it);
        }
        history.push_back(start);
    }
    return history;
}

std::string Describe(const Favourites& list) {
    std::string text = "[";
    for (const auto& [category, index] : list) text += " " + category + "#" + std::to_string(index);
    return text + " ]";
}

std::string CardPath(int card) {
    return "AllUI/Grid/Content/Card" + (card > 1 ? "#" + std::to_string(card) : std::string());
}

struct ChainFigures {
    int killed = 0, beforeCatalogue = 0, midDownload = 0, pictures = 0, downloads = 0, leftovers = 0,
        favouriteChanges = 0;
};

}  // namespace

// The real app, killed with SIGKILL at a moment drawn from a seeded PRNG while it writes the
// catalogue, its cached pictures, a mod, the favourites and the attribution outbox, then
// started again over the same data folder. Each ctest case is one chain of runs with its own
// folder and emulator, so the chains run side by side. MODSHELF_CRASH_RUNS (all chains
// together) and MODSHELF_CRASH_SEED choose the trial; scripts/reliability.sh runs the long one.
class CrashTrialTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashTrialTest, NoKilledRunLeavesAPartialFileOrLosesAFavouriteOrARevenueRecord) {
    constexpr int Chains = 3;
    const int runs = static_cast<int>((EnvNumber("MODSHELF_CRASH_RUNS", 15) + Chains - 1) / Chains);
    const unsigned seed = static_cast<unsigned>(EnvNumber("MODSHELF_CRASH_SEED", 20240611)) + GetParam();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    tools::testing::TempFolder temp;
    AppRig rig(temp.Path());
    const fs::path data = temp.Path() / "data";
    const fs::path work = temp.Path() / "work";
    const fs::path log = data / "modshelf.log";
    const auto& firstCategory = rig.Catalogue().at("elkoh6f").begin();
    const std::string firstName = firstCategory.value().at(0).at("-dl").get<std::string>();
    // The cards whose centres lie on the first screen: their likes and mods are what a run writes.
    const int cards = std::min<int>(4, static_cast<int>(firstCategory.value().size()));
    // Banners turn over every half second, so revenue records are written all through a run.
    // No GL: drawing writes nothing, and the chains side by side start faster without it.
    const std::map<std::string, std::string> env = {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/none.json"},
                                                    {"DISPLAY", ""},
                                                    {"MODSHELF_ADS_BANNER_REFRESH", "0.5"},
                                                    {"MODSHELF_ADS_LOAD_DELAY", "0.1"},
                                                    {"MODSHELF_ADS_SEED", std::to_string(seed)}};

    ChainFigures figures;
    std::set<std::string> everSeen;  // revenue record ids any audit found in the outbox
    for (int run = 0; run <= runs; ++run) {
        const bool last = run == runs;  // the closing run is not killed: it delivers what is left
        SCOPED_TRACE("run " + std::to_string(run));
        int open = std::uniform_int_distribution<int>(1, cards)(random);
        const std::string mod = rig.EntryPath(firstCategory.key(), open - 1, "4mt5");
        // A mod already downloaded shows no download button; take it away so the run downloads again.
        fs::remove(data / "Downloads" / mod.substr(mod.rfind('/') + 1));

        std::string script = "wait-for text \"" + firstName +
                             "\" 60\n"
                             // The cards learn their category at the first refresh, 0.05 s in.
                             "wait 0.3\n";
        int likes = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < likes; ++i)
            script += "tap path \"" + CardPath(std::uniform_int_distribution<int>(1, cards)(random)) + "/Like\"\n";
        // A card opens once it shows its picture, and the detail screen shows once its own
        // picture is decoded: real work, waited for, then the detail screen's slide.
        script += "wait-for picture \"" + CardPath(open) +
                  "/Picture\" 60\n"
                  "tap path \"" +
                  CardPath(open) +
                  "\"\n"
                  "wait-for path \"AllUI/ItemScreen/Page/Download\" 60\n"
                  "wait 0.7\n"  // the detail screen slides in
                  "tap path \"AllUI/ItemScreen/Page/Download\"\n"
                  "wait 0.5\n"
                  "tap path \"AllUI/ItemScreen/Page/TopBar/Back\"\n"
                  // A killed run ends idle, banners still earning, so every kill lands before its end.
                  "wait " +
                  std::string(last ? "2" : "10") +
                  "\n"
                  "quit\n";

        AuditResult before = DataFolderAudit::Audit(data, rig);
        const Favourites start = Stored(before.favourites);
        const std::uintmax_t logStart = fs::exists(log) ? fs::file_size(log) : 0;

        auto app = rig.StartApp(data, work, script, env);
        if (!last) {
            auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 4000)(random));
            ASSERT_FALSE(app->Wait(delay)) << "the app ended before its kill:\n" << ReadText(work / "app.out");
            app->Kill();
            ++figures.killed;
        }
        std::optional<int> end = app->Wait(std::chrono::seconds(60));
        ASSERT_TRUE(end) << "the app did not end";
        if (last) {
            ASSERT_EQ(*end, 0) << "the app failed on its own:\n" << ReadText(work / "app.out");
        }

        AuditResult after = DataFolderAudit::Audit(data, rig);
        EXPECT_TRUE(after.problems.empty()) << ::testing::PrintToString(after.problems);
        figures.pictures += after.pictures;
        figures.downloads += after.downloads;
        figures.leftovers = after.leftoverTemporaries;

        // A run killed before its first log line reached the disk leaves no log, or none of its own.
        const std::string logText = ReadText(log);
        const std::string runLog = logText.substr(std::min<std::uintmax_t>(logStart, logText.size()));
        if (!last) {
            // Where the kill fell: before the catalogue was stored, or while the mod streamed in.
            if (runLog.find("Catalogue downloaded from the storage service") == std::string::npos)
                ++figures.beforeCatalogue;
            if (runLog.find("Mod is downloading") != std::string::npos &&
                runLog.find("Mod downloaded!") == std::string::npos)
                ++figures.midDownload;
        }
        std::vector<Favourites> history = FavouriteHistory(start, runLog);
        figures.favouriteChanges += static_cast<int>(history.size()) - 1;
        Favourites stored = Stored(after.favourites);
        bool possible = stored == history.back() || (history.size() > 1 && stored == history[history.size() - 2]);
        EXPECT_TRUE(possible) << "stored " << Describe(stored) << ", the run's last lists " << Describe(history.back())
                              << (history.size() > 1 ? " and " + Describe(history[history.size() - 2]) : "");
        everSeen.insert(after.outboxIds.begin(), after.outboxIds.end());
        if (::testing::Test::HasFailure()) break;
    }

    // Every record a run tracked is in the collector's log or still in the outbox, each once.
    // The app logs "HandleAdPaidEvent1" before a record is stored and "received impression-level"
    // once it is, so the tracked count lies between the two counts.
    std::set<std::string> collected;
    size_t collectorLines = 0;
    for (const std::string& line : Lines(ReadText(rig.CollectorLog()))) {
        ++collectorLines;
        auto record = nlohmann::json::parse(line);
        EXPECT_TRUE(collected.insert(record.at("id").get<std::string>()).second) << "counted twice: " << line;
    }
    std::set<std::string> accounted = collected;
    AuditResult final = DataFolderAudit::Audit(data, rig);
    accounted.insert(final.outboxIds.begin(), final.outboxIds.end());
    for (const std::string& id : everSeen) EXPECT_TRUE(accounted.count(id)) << "record " << id << " was lost";
    const std::string wholeLog = ReadText(log);
    const size_t stored = CountContaining(wholeLog, "received impression-level ad revenue");
    const size_t begun = CountContaining(wholeLog, "HandleAdPaidEvent1");
    EXPECT_GE(accounted.size(), stored);
    EXPECT_LE(accounted.size(), begun);
    EXPECT_GT(collected.size(), 0u);

    std::cout << "crash trial: seed " << seed << ", " << figures.killed << " runs killed (" << figures.beforeCatalogue
              << " before the catalogue was stored, " << figures.midDownload << " while the mod downloaded), "
              << figures.favouriteChanges << " favourite changes, " << figures.pictures << " cached pictures and "
              << figures.downloads << " downloads checked, " << accounted.size() << " revenue records ("
              << collected.size() << " collected, " << final.outboxIds.size() << " waiting), " << figures.leftovers
              << " temporary files left" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Chains, CrashTrialTest, ::testing::Range(0, 3));

// The audit the trial relies on: each kind of file cut short is named, whole ones and the
// temporaries of a killed writer are not.
TEST(DataFolderAuditTest, NamesEveryFileCutShortAndToleratesTemporaries) {
    tools::testing::TempFolder temp;
    AppRig rig(temp.Path());
    const fs::path data = temp.Path() / "data";
    const std::string category = rig.Catalogue().at("elkoh6f").begin().key();
    const std::string picture = rig.EntryPath(category, 0, "w9a4g");
    const std::string mod = rig.EntryPath(category, 0, "4mt5");
    auto bytes = [&](const std::string& relative) {
        auto served = rig.Served(relative);
        return std::string(served.begin(), served.end());
    };
    const std::string record = R"({"id": "0001-x", "source": "admob_sdk", "revenue": 0.0015, "currency": "USD"})";
    struct Whole {
        std::string relative, text;
    };
    const std::vector<Whole> files = {
        {"QuillJsonFile", bytes(tools::sample_content::SampleContent::CataloguePath)},
        {PictureKey::CacheFileName(picture), bytes(picture)},
        {"Downloads/" + mod.substr(mod.rfind('/') + 1), bytes(mod)},
        {"attribution-outbox/0001-x.json", record},
        {"preferences.json", R"({"floats": {}, "strings": {"LikeListBrant741": "[]"}})"},
    };
    auto write = [&](const std::string& relative, const std::string& text) {
        fs::create_directories((data / relative).parent_path());
        std::ofstream(data / relative, std::ios::binary) << text;
    };
    for (const Whole& file : files) write(file.relative, file.text);
    write(".QuillJsonFile.tmp-12-3", "{\"elk");
    write("Downloads/x.zip.part-Ab12Cd", "PK");
    AuditResult whole = DataFolderAudit::Audit(data, rig);
    EXPECT_TRUE(whole.problems.empty()) << ::testing::PrintToString(whole.problems);
    EXPECT_EQ(whole.leftoverTemporaries, 2);
    EXPECT_EQ(whole.outboxIds, std::set<std::string>{"0001-x"});
    EXPECT_EQ(whole.favourites, "[]");

    for (const Whole& file : files) {
        SCOPED_TRACE(file.relative);
        write(file.relative, file.text.substr(0, file.text.size() / 2));
        AuditResult cut = DataFolderAudit::Audit(data, rig);
        ASSERT_FALSE(cut.problems.empty());
        EXPECT_EQ(cut.problems[0].rfind(file.relative + ": ", 0), 0u) << cut.problems[0];
        write(file.relative, file.text);
    }
}
