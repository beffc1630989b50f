/*
 * Checks how sharing files works on the desktop, where the sheet opens the folder that holds them.
 * The tests cover the folder's URL, the sheet's handling of good and bad requests, and which sheet
 * an Engine hands out. A recorder takes the place of the system's URL opener in the direct tests,
 * and a recording link opener does so for the engine's own sheet, so nothing is opened for real.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/OpenUrl.h"
#include "engine/platform/Paths.h"
#include "engine/platform/PluginBridge.h"
#include "engine/platform/ShareSheet.h"

using namespace engine;
namespace fs = std::filesystem;

class ShareSheetTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("share-test-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Log log;
    std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
    std::vector<std::string> opened;
    DesktopShareSheet::UrlOpener recorder = [this](const std::string& url) { opened.push_back(url); };
    void SetUp() override {
        fs::remove_all(dir);
        // The space in the folder's name makes the shared paths need percent-encoding.
        fs::create_directories(dir / "Down loads");
        log.AddSink(capture);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string MakeFile(const std::string& name) {
        std::string path = (dir / "Down loads" / name).string();
        std::ofstream(path) << "mod";
        return path;
    }
};

TEST_F(ShareSheetTest, FolderUrlIsAbsolutePercentEncodedAndEndsInASlash) {
    struct Case {
        std::string path;
        std::string url;
    };
    // The file name is dropped and the rest encoded: in "/data/a b/#1%/x.zip" the space becomes
    // %20, # becomes %23 and % becomes %25. Dot segments are resolved from the text, as these
    // folders need not exist.
    for (const Case& c :
         {Case{"/data/Downloads/mod.zip", "file:///data/Downloads/"},
          Case{"/data/a b/#1%/x.zip", "file:///data/a%20b/%231%25/"},
          Case{"/data/\xC3\x9C/../Downloads/./m.zip", "file:///data/Downloads/"}, Case{"/m.zip", "file:///"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DesktopShareSheet::FolderUrlOf(c.path), c.url);
    }
    // A relative path is completed from the current folder, which differs between machines, so
    // only the start and the encoded part are compared.
    EXPECT_EQ(DesktopShareSheet::FolderUrlOf("\xC3\x9C/m.zip").substr(0, 8), "file:///");
    EXPECT_NE(DesktopShareSheet::FolderUrlOf("\xC3\x9C/m.zip").find("/%C3%9C/"), std::string::npos);
}

TEST_F(ShareSheetTest, DesktopSheetOpensTheFolderOnceAndNeverTheFile) {
    std::string first = MakeFile("a.zip");
    std::string second = MakeFile("b.mcaddon");
    DesktopShareSheet sheet(log, recorder);
    // Two files in one folder open it once, not once for each file.
    sheet.Show(ShareRequest().AddFile(first).AddFile(second).SetSubject("Cars"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], DesktopShareSheet::FolderUrlOf(first));
    EXPECT_EQ(opened[0].find("a.zip"), std::string::npos);

    EXPECT_THROW(sheet.Show(ShareRequest().AddFile((dir / "missing.zip").string())), std::runtime_error);
    EXPECT_THROW(sheet.Show(ShareRequest().SetSubject("no file")), std::invalid_argument);
    // Neither failed request opened anything, so the count has not moved.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ShareSheetTest, EngineUsesTheAttachedSheetOrTheDesktopOne) {
    Engine engine(EngineOptions{ClockKind::Manual});
    RecordingLinkOpener& links = RecordingLinkOpener::Install(engine);
    std::string file = MakeFile("m.zip");
    // With no sheet attached the engine supplies the desktop one, which opens its folder through
    // the engine's link opener.
    EXPECT_NE(dynamic_cast<DesktopShareSheet*>(&ShareSheet::Of(engine)), nullptr);
    ShareSheet::Of(engine).Show(ShareRequest().AddFile(file));
    EXPECT_EQ(links.urls, std::vector<std::string>{DesktopShareSheet::FolderUrlOf(file)});
    RecordingShareSheet& recording = RecordingShareSheet::Install(engine);
    // The recording sheet only stores the request, so the path doesn't have to exist.
    ShareSheet::Of(engine).Show(ShareRequest().AddFile("/x/m.zip").SetSubject("Maps"));
    ASSERT_EQ(recording.requests.size(), 1u);
    EXPECT_EQ(recording.requests[0].files, (std::vector<ShareRequest::File>{{"/x/m.zip", ""}}));
    EXPECT_EQ(recording.requests[0].subject, "Maps");
}
