/*
 * Checks that preferences reach the disk and what happens when they can't, along with the atomic
 * file write and the language names. Tests write through one Preferences object and often read
 * through a new one on the same path, which shows what was stored and not merely what was in
 * memory. Without a writer a setter writes before it returns and throws on failure. With a
 * DiskWriter attached it only queues the write, and the test must drain the writer and deliver its
 * completions to see the outcome.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/platform/Language.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Preferences.h"

using namespace engine;
namespace fs = std::filesystem;

class PreferencesTest : public ::testing::Test {
protected:
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    fs::path dir = fs::temp_directory_path() / ("prefs-test-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string file = (dir / "prefs.json").string();
    Log log;
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
        log.AddSink(capture);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(PreferencesTest, ValuesPersistAcrossInstances) {
    {
        Preferences p(file, log);
        p.SetString("LikeList", "[1,2]");
        p.SetFloat("AdsCounter", 8.0);
    }
    Preferences again(file, log);
    EXPECT_EQ(again.GetString("LikeList", ""), "[1,2]");
    EXPECT_EQ(again.GetFloat("AdsCounter", 0), 8.0);
    EXPECT_FALSE(again.GetString("missing"));
}

TEST_F(PreferencesTest, WriteSurvivesSigkillSentRightAfterItReturns) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Log childLog;
        // The child never leaves this block: it is killed in pause, so no destructor runs that
        // could save the value late. Only SetString itself can have put it on disk.
        Preferences p(file, childLog);
        p.SetString("key", "the value");
        char done = 'x';
        (void)!::write(pipeFds[1], &done, 1);
        for (;;) ::pause();
    }
    char signal = 0;
    // Blocks until the child's byte arrives, which it sends only after SetString has returned.
    ASSERT_EQ(::read(pipeFds[0], &signal, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child died from the signal and did not exit by itself, which would make
    // the check below worthless.
    EXPECT_TRUE(WIFSIGNALED(status));
    Preferences after(file, log);
    EXPECT_EQ(after.GetString("key", ""), "the value");
}

TEST_F(PreferencesTest, CorruptFileIsReportedOnceKeptAsideAndTreatedAsEmpty) {
    std::ofstream(file) << "{not json";
    Preferences p(file, log);
    EXPECT_FALSE(p.HasKey("anything"));
    EXPECT_EQ(capture->Count(LogLevel::Error), 1u);
    EXPECT_TRUE(capture->Contains(file));
    // The unreadable content is moved to a name ending in .corrupt, so the next write does not
    // destroy it.
    EXPECT_TRUE(fs::exists(file + ".corrupt"));
    p.SetString("k", "v");
    EXPECT_EQ(capture->Count(LogLevel::Error), 1u);
}

TEST_F(PreferencesTest, FailedWriteKeepsTheOldValue) {
    // Opened while the path is still free, so loading finds nothing wrong and only the write
    // fails.
    Preferences p((dir / "prefs.json").string(), log);
    // A folder where the file goes: no write succeeds there, not even as root.
    fs::create_directories(dir / "prefs.json" / "in the way");
    EXPECT_THROW(p.SetString("k", "v"), std::runtime_error);
    // Without a writer a failed write leaves memory as it was, here with no value for the key.
    EXPECT_FALSE(p.GetString("k"));
}

TEST_F(PreferencesTest, AWriteIntoAFolderDeletedMeanwhileMakesItAgain) {
    Preferences p((dir / "data" / "prefs.json").string(), log);
    p.SetString("k", "v");
    fs::remove_all(dir / "data");
    p.SetString("k", "w");
    EXPECT_EQ(Preferences((dir / "data" / "prefs.json").string(), log).GetString("k"), "w");
}

// Through the ordered writer the setter returns at once; each write is whole and in order, and a
// failure reaches the completion and the log while the value stays.
TEST_F(PreferencesTest, WithAWriterChangesAreQueuedInOrderAndFailuresReachTheCompletion) {
    DiskWriter writer;
    Preferences p(file, log);
    p.AttachWriter(&writer);
    // Both changes are queued for the same file. The second must land last, or the fresh instance
    // below would read [1].
    DiskWrite first = p.SetString("LikeList", "[1]");
    DiskWrite second = p.SetString("LikeList", "[1,2]");
    EXPECT_EQ(p.GetString("LikeList", ""), "[1,2]") << "the value changes at once";
    writer.Drain();
    writer.DeliverCompletions();
    ASSERT_TRUE(first.IsDone());
    EXPECT_TRUE(first.Result().ok);
    EXPECT_TRUE(second.Result().ok);
    EXPECT_EQ(Preferences(file, log).GetString("LikeList", ""), "[1,2]");

    // A folder where the file goes: no write succeeds there, not even as root.
    Preferences lost((dir / "blocked.json").string(), log);
    fs::create_directories(dir / "blocked.json" / "in the way");
    lost.AttachWriter(&writer);
    std::string reported;
    lost.SetString("k", "v").OnDone([&](const DiskWriteResult& r) { reported = r.error; });
    writer.Drain();
    writer.DeliverCompletions();
    EXPECT_NE(reported.find("blocked.json"), std::string::npos) << reported;
    EXPECT_EQ(capture->CountContaining("Preferences not saved to"), 1u);
    // Unlike the direct write, a queued one keeps the new value in memory when it fails, because
    // the setter returned long before the failure was known.
    EXPECT_EQ(lost.GetString("k", ""), "v");
}

TEST_F(PreferencesTest, AtomicWriteLeavesNoTemporaryFiles) {
    WriteFileAtomically((dir / "a.txt").string(), std::string("hello"));
    EXPECT_EQ(ReadWholeFile((dir / "a.txt").string()), "hello");
    // Counts every entry in the folder, so a temporary file left beside a.txt would make it 2.
    size_t files = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    EXPECT_EQ(files, 1u);
    EXPECT_THROW(ReadWholeFile((dir / "nope").string()), std::runtime_error);
}

TEST(LanguageTest, NamesComeFromCodesAndOverridesWin) {
    EXPECT_EQ(LanguageNameForCode("ar"), "Arabic");
    // The region and the character set after the language code don't matter.
    EXPECT_EQ(LanguageNameForCode("he_IL.UTF-8"), "Hebrew");
    EXPECT_EQ(LanguageNameForCode("xx"), "Unknown");
    EXPECT_EQ(DeviceLanguage("Arabic"), "Arabic");
}
