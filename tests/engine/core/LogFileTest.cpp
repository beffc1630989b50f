#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace {

class LogFileTest : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("modshelf-logfile-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path path = folder / "modshelf.log";

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Views `text`, which lives as long as the call it is written in.
    static engine::LogLine Info(std::string_view text) { return {engine::LogLevel::Info, text, ""}; }
};

TEST_F(LogFileTest, TheFileIsRotatedBeforeItPassesItsLimitKeepingOneOlderFile) {
    {
        engine::FileSink sink(path.string(), 100, 1000);
        for (int i = 0; i < 6; ++i) sink.Write(Info("line " + std::to_string(i) + std::string(20, 'x')));
    }
    // Each line is 34 bytes: two fit in 100, the third begins a new file.
    const std::string line4 = "[info] line 4" + std::string(20, 'x') + "\n";
    const std::string line5 = "[info] line 5" + std::string(20, 'x') + "\n";
    EXPECT_EQ(Read(path), line4 + line5);
    EXPECT_EQ(Read(path.string() + ".1").substr(0, 13), "[info] line 2");
    EXPECT_FALSE(fs::exists(path.string() + ".2"));

    // A new run appends to what is there and counts it.
    engine::FileSink again(path.string(), 100, 1000);
    again.Write(Info("line 6" + std::string(20, 'x')));
    EXPECT_EQ(Read(path.string() + ".1"), line4 + line5);
    EXPECT_EQ(Read(path).substr(0, 13), "[info] line 6");
}

TEST_F(LogFileTest, ALongLineIsCutWithItsFullLengthNotedAndNeverInsideACharacter) {
    engine::FileSink sink(path.string(), 1 << 20, 64);
    // 61 ASCII bytes with the prefix, then two-byte characters: the 64th byte is the second
    // half of one, so the cut falls before it.
    std::string text = std::string(54, 'a');
    for (int i = 0; i < 100; ++i) text += "\xc3\xa9";
    sink.Write(Info(text));
    sink.Write(Info("short"));
    const std::string whole = "[info] " + text;
    const std::string written = Read(path);
    const std::string first = written.substr(0, written.find('\n'));
    EXPECT_EQ(first, whole.substr(0, 63) + " [cut: the line is " + std::to_string(whole.size()) + " bytes long]");
    EXPECT_EQ(written.substr(written.find('\n') + 1), "[info] short\n");
}

}  // namespace

// The data folder deleted while the app runs: the next line makes the folder and the file
// again, and the lines after it land there.
TEST_F(LogFileTest, AFileDeletedWithItsFolderIsMadeAgainAtTheNextLine) {
    engine::FileSink sink(path.string());
    sink.Write(Info("before"));
    fs::remove_all(folder);
    sink.Write(Info("after"));
    sink.Write(Info("and more"));
    EXPECT_EQ(Read(path), "[info] after\n[info] and more\n");
}
