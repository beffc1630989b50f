/*
 * Runs the real JavaScript SDK under node against the emulator. The test writes a file with an
 * awkward name, starts the server on its folder, and passes the script the URL, credentials and
 * the path of the expected bytes. It passes when the script exits with 0 and prints its success
 * line.
 */
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tools::testing;
namespace fs = std::filesystem;

namespace {

fs::path SdkFolder() {
    const char* source = std::getenv("MODSHELF_SOURCE_DIR");
    return fs::path(source ? source : MODSHELF_SOURCE_FALLBACK) / "tools/storage_emulator/sdk_test";
}

TEST(StorageEmulatorSdk, OfficialJavaScriptSdkRefreshesAndDownloadsThroughTheEmulator) {
    const std::string node = MODSHELF_NODE;
    ASSERT_FALSE(node.empty())
        << "node was not found when the build was configured; scripts/install-deps.sh installs nodejs";
    ASSERT_TRUE(fs::exists(SdkFolder() / "node_modules/dropbox/package.json"))
        << "the npm package \"dropbox\" is missing in " << SdkFolder()
        << "/node_modules: run scripts/npm-deps.sh (./test does) to install it from the lock file";

    // Declared before the two processes, so it is destroyed after them and the folder outlives its
    // users.
    TempFolder temp;
    // A name with a quote and characters outside ASCII and outside the Basic Multilingual Plane,
    // which the SDK sends as header-safe JSON.
    const std::string path = "/sdk/Caf\xc3\xa9 \"\xf0\x9f\x98\x80\".bin";
    // The leading slash is dropped because appending an absolute path to an `fs::path` would
    // replace the temp folder instead of extending it.
    fs::path file = temp.Path() / "root" / path.substr(1);
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the stream, so the whole file is flushed before the server
        // starts.
        std::ofstream out(file, std::ios::binary);
        // The largest product, 69,999 * 7919, is about 554 million and fits an int.
        for (int i = 0; i < 70'000; ++i) out.put(static_cast<char>((i * 7919) >> 3));
    }

    EmulatorProcess emulator(temp.Path() / "root", temp.Path() / "emulator.err");
    ChildProcess sdk(
        {node, (SdkFolder() / "sdk_test.mjs").string(), "--url", emulator.Url(), "--app-key", AppKey, "--app-secret",
         AppSecret, "--refresh-token", RefreshToken, "--path", path, "--expect", file.string()},
        temp.Path() / "sdk.err");
    std::string output = sdk.ReadAll(std::chrono::seconds(120));
    auto status = sdk.Wait(std::chrono::seconds(30));
    std::ifstream errors(temp.Path() / "sdk.err");
    std::string errorText((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(status) << "node did not finish";
    EXPECT_EQ(*status, 0) << output << errorText << "\nemulator log:\n" << emulator.StderrText();
    EXPECT_NE(output.find("sdk test passed"), std::string::npos) << output;
}

}  // namespace
