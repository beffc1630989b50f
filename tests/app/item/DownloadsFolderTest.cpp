/*
 * Checks how the Downloads folder is listed, matched with the catalogue and deleted from. The
 * fixture registers an engine Paths service whose data folder lies in a temporary folder, and the
 * tests fill Downloads with files of chosen size and age, links and names that are not mods. List,
 * IsDownloaded and Delete are then held to the same rule about what counts as a mod.
 */
#include "app/item/DownloadsFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/platform/Paths.h"
#include "tests/tools/harness/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class DownloadsFolderTest : public testing::Test {
protected:
    tools::testing::TempFolder temp;
    engine::Engine engine{[] {
        engine::EngineOptions options;
        options.clock = engine::ClockKind::Manual;
        return options;
    }()};
    fs::path folder = temp.Path() / "data" / "Downloads";
    std::vector<int> changes;

    // The Paths service must be registered before a DownloadsFolder call, as it is what points the
    // engine at the temporary data folder.
    void SetUp() override {
        engine::Paths paths;
        paths.dataDir = (temp.Path() / "data").string();
        paths.installDir = temp.Path().string();
        engine.AddService(std::make_unique<engine::Paths>(paths));
        fs::create_directories(folder);
    }
    // Sets both access and modification time back by the given seconds, so the order by age does
    // not depend on how fast the files are written.
    void Write(const fs::path& path, std::size_t bytes, int secondsAgo) {
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'm');
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= secondsAgo;
        times[1] = times[0];
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static JsonImgStruct::Content Catalogue() {
        JsonImgStruct::Content content;
        content.AllData.emplace();
        auto entry = [](std::string name, std::string file) {
            return JsonImgStruct::MainData::Own(std::nullopt, std::move(name), std::nullopt, std::move(file));
        };
        // Two entries end in truck.zip. The listing can show one name for that file, and the test
        // expects the earlier entry's.
        content.AllData->Add("Vehicles",
                             {entry("Rusty Pickup Truck", "mods/truck.zip"),
                              entry("A later entry of the same file", "other/truck.zip"), entry("Ferry", "ferry.zip")});
        return content;
    }
};

TEST_F(DownloadsFolderTest, ListsWholeModsNewestFirstByCatalogueNameOrFileName) {
    JsonImgStruct::Content catalogue = Catalogue();
    Write(folder / "truck.zip", 4608, 300);
    Write(folder / "stray.bin", 10, 100);
    // 3 * 1024 * 1024 + 200000 is 3345728 bytes, or 3.19 MB, which SizeText rounds to 3.2 MB
    // below.
    Write(folder / "ferry.zip", 3 * 1024 * 1024 + 200000, 200);
    // A download under way, a writer's temporary file, and a folder: none is a mod.
    Write(folder / "boat.zip.part-1a2b", 50, 0);
    Write(folder / ".ferry.zip.tmp-77", 50, 0);
    fs::create_directories(folder / "sub");
    // Links: one to a file in the folder is shown, one leading out of it is not.
    Write(temp.Path() / "secret.txt", 5, 0);
    fs::create_symlink(temp.Path() / "secret.txt", folder / "outside.zip");
    fs::create_symlink(folder / "stray.bin", folder / "alias.zip");

    auto mods = DownloadsFolder::List(engine, &catalogue);
    std::vector<std::string> names;
    for (const auto& mod : mods) names.push_back(mod.name);
    // By age the files run stray.bin at 100 seconds, ferry.zip at 200 and truck.zip at 300.
    // Catalogue names replace file names where there is an entry; stray.bin and the link keep
    // theirs.
    EXPECT_EQ(names, (std::vector<std::string>{"alias.zip", "stray.bin", "Ferry", "Rusty Pickup Truck"}));
    EXPECT_EQ(mods[3].size, 4608u);
    EXPECT_TRUE(mods[3].fromCatalogue);
    EXPECT_FALSE(mods[1].fromCatalogue);
    // 4608 / 1024 is exactly 4.5, and 812 is below 1024, so it stays in bytes without a decimal.
    EXPECT_EQ(DownloadsFolder::SizeText(mods[3].size), "4.5 KB");
    EXPECT_EQ(DownloadsFolder::SizeText(mods[2].size), "3.2 MB");
    EXPECT_EQ(DownloadsFolder::SizeText(812), "812 B");

    EXPECT_TRUE(DownloadsFolder::IsDownloaded(engine, catalogue.AllData->At("Vehicles")[0]));
    JsonImgStruct::MainData missing;
    // The folder holds boat.zip.part-1a2b but no boat.zip, so an unfinished download does not
    // count as downloaded.
    missing.FilePath = "boat.zip";
    EXPECT_FALSE(DownloadsFolder::IsDownloaded(engine, missing));
    missing.FilePath = "outside.zip";
    EXPECT_FALSE(DownloadsFolder::IsDownloaded(engine, missing));
    // Without a catalogue the same four files are listed; it affects names, not which files are
    // shown.
    EXPECT_TRUE(DownloadsFolder::List(engine, nullptr).size() == 4u);
}

TEST_F(DownloadsFolderTest, DeleteRemovesOnlyWhatTheListingShows) {
    engine::ListenerId listener = DownloadsFolder::Changed().AddListener([this] { changes.push_back(1); });
    // Changed() outlives the test while the listener captures the fixture, so the destructor
    // removes it even when an ASSERT returns early.
    struct Remove {
        engine::ListenerId id;
        ~Remove() { DownloadsFolder::Changed().RemoveListener(id); }
    } remove{listener};
    Write(folder / "stray.bin", 10, 0);
    Write(temp.Path() / "secret.txt", 5, 0);
    fs::create_symlink(temp.Path() / "secret.txt", folder / "outside.zip");

    auto mods = DownloadsFolder::List(engine, nullptr);
    ASSERT_EQ(mods.size(), 1u);
    std::string error;
    EXPECT_TRUE(DownloadsFolder::Delete(engine, mods[0], error)) << error;
    EXPECT_FALSE(fs::exists(folder / "stray.bin"));
    EXPECT_EQ(changes.size(), 1u);

    // A name made up to reach past the folder, or the link that leads out, is refused.
    for (const char* name : {"outside.zip", "../secret.txt", "stray.bin", ".hidden"}) {
        DownloadsFolder::Mod forged;
        forged.fileName = name;
        EXPECT_FALSE(DownloadsFolder::Delete(engine, forged, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(fs::exists(temp.Path() / "secret.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / "outside.zip"));
    // Refused deletions send no change event: the count is still the 1 from the real deletion.
    EXPECT_EQ(changes.size(), 1u);

    fs::remove_all(folder);
    EXPECT_TRUE(DownloadsFolder::List(engine, nullptr).empty());
}

}  // namespace
