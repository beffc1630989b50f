/*
 * Fills a temporary data folder with pictures, temporaries and ordinary files, runs the cleanup on
 * it and compares what is left with an exact set of names. The three runs share one folder and one
 * job, so each later run starts from what the earlier one left and changes only the cutoff time or
 * the catalogue.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/catalogue/CacheCleanup.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/PictureKey.h"
#include "tests/support/TestRuntime.h"

namespace fs = std::filesystem;

namespace {

// Not recursive: a subfolder counts as one name, so Downloads needs a call of its own.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(CacheCleanupTest, RemovesPicturesNoEntryNamesAndKilledWritersTemporariesAndNothingElse) {
    modshelf::test::TempFolders folders;
    const fs::path data = folders.data;
    fs::create_directories(data / "Downloads");
    auto write = [](const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; };

    const std::string kept = PictureKey::CacheFileName("pictures/new.png");
    const std::string keptToo = PictureKey::CacheFileName("pictures/m.png");
    const std::string moved = PictureKey::CacheFileName("pictures/old.png");
    const std::string gone = PictureKey::CacheFileName("pictures/x.png");
    // Carries the pid of this running process, so it must survive although the cutoff below makes
    // it old enough to go.
    const std::string ownTemp = "." + kept + ".tmp-" + std::to_string(::getpid()) + "-3";
    // Far beyond any pid the kernel hands out.
    const std::string deadTemp = ".QuillJsonFile.tmp-999999999-0";
    for (const std::string& name :
         {kept, keptToo, moved, gone, std::string("Cars#0.png"), std::string("Old%20one#12.png"), ownTemp, deadTemp,
          std::string("QuillJsonFile"), std::string("QuillJsonFile.etag"), std::string("preferences.json"),
          std::string("modshelf.log"), std::string("notes#1.txt"), std::string("photo.png"),
          std::string("preferences.json.part-Ab12Cd")})
        write(data / name);
    // A folder whose name has the form of a cached picture must stay.
    fs::create_directories(data / "Folder#3.png");
    write(data / "Downloads/red.zip");
    write(data / "Downloads/red.zip.part-Xy34Zw");
    write(data / "Downloads/.blue.zip.tmp-999999999-1");
    write(data / "Downloads/blue.zip.part-zz");  // not the temporary form: a whole file
    write(CacheCleanup::UncheckedPath((data / "Downloads/green.zip").string()));  // killed while it was checked

    // The empty entry names no picture, yet the one after it must still protect its own.
    const std::string text =
        R"({"elkoh6f": {"Cars": [{"w9a4g": "pictures/new.png"}], "Ma ps": [{}, {"w9a4g": "pictures/m.png"}]}})";
    CacheCleanup::Job job;
    job.dataDir = data.string();
    job.catalogue = std::make_shared<const JsonImgStruct::Content>(JsonImgStruct::Content::Parse(text));
    // An hour ahead, so every file just written counts as older than the run and age spares none.
    job.startedBefore = fs::file_time_type::clock::now() + std::chrono::hours(1);
    const CacheCleanup::Result result = CacheCleanup::Run(job);

    // These are moved, gone, Cars#0.png and Old%20one#12.png.
    EXPECT_EQ(result.removedPictures, 4u);
    // Two lie in the data folder, deadTemp and preferences.json.part-Ab12Cd; three in Downloads,
    // those of red.zip and blue.zip and the unchecked green.zip.
    EXPECT_EQ(result.removedTemporaries, 5u);
    EXPECT_EQ(Names(data),
              (std::set<std::string>{kept, keptToo, ownTemp, "QuillJsonFile", "QuillJsonFile.etag", "preferences.json",
                                     "modshelf.log", "notes#1.txt", "photo.png", "Folder#3.png", "Downloads"}));
    EXPECT_EQ(Names(data / "Downloads"), (std::set<std::string>{"red.zip", "blue.zip.part-zz"}));

    // A download's temporary made after the run began belongs to a live writer.
    write(data / "Downloads/green.zip.part-Qw12Er");
    // With the cutoff an hour back, the file just written is newer and stays.
    job.startedBefore = fs::file_time_type::clock::now() - std::chrono::hours(1);
    EXPECT_EQ(CacheCleanup::Run(job).removedTemporaries, 0u);
    EXPECT_TRUE(fs::exists(data / "Downloads/green.zip.part-Qw12Er"));

    // A catalogue without categories removes no picture.
    job.catalogue = std::make_shared<const JsonImgStruct::Content>();
    // Two pictures are still there, and this catalogue names neither.
    EXPECT_EQ(CacheCleanup::Run(job).removedPictures, 0u);
    EXPECT_TRUE(fs::exists(data / kept));
}
