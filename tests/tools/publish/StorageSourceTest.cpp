/*
 * Runs the publishing program against an emulated storage account and against the plain folder
 * behind it, and expects the same outcome from both. The emulator serves the test's storage
 * folder, and the program finds it through environment variables set in this process, which its
 * children inherit; they must therefore be set before the first run. First a catalogue with a
 * missing picture is validated, then a good one is published twice and the two heads are compared.
 */
#include "app/catalogue_format/Minisign.h"
#include "tests/tools/harness/ChildProcess.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"
#include "tools/publish/Publisher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace tools::publish {
namespace {

namespace cf = catalogue_format;

// The publish job reads the storage account with the app's own settings, and publishes the
// same tree as from a copy of the account's folder.
TEST(StorageSource, PublishesFromTheStorageAccountAsFromItsFolder) {
    tools::testing::TempFolder folder;
    // No file is made for p/missing.png, so entry 1 is the one that validation must name.
    const std::string catalogue = "{\"elkoh6f\":{\"A\":[" + testing::Entry("a") + "," +
                                  testing::Entry("gone", "p/missing.png") + "]}}";
    for (const auto& [path, bytes] : testing::SourceWith(catalogue).files) {
        std::filesystem::create_directories((folder.Path() / "storage" / path).parent_path());
        std::ofstream(folder.Path() / "storage" / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    tools::testing::EmulatorProcess emulator(folder.Path() / "storage", folder.Path() / "emulator.log",
                                             {"--token-ttl", "1"});
    ::setenv("MODSHELF_APP_KEY", tools::testing::AppKey, 1);
    ::setenv("MODSHELF_APP_SECRET", tools::testing::AppSecret, 1);
    ::setenv("MODSHELF_REFRESH_TOKEN", tools::testing::RefreshToken, 1);
    ::setenv("MODSHELF_API_BASE", emulator.Url().c_str(), 1);
    ::setenv("MODSHELF_CONTENT_BASE", emulator.Url().c_str(), 1);
    const std::string key = (folder.Path() / "k.sec").string();
    // The stream is a temporary, so the key file is written out and closed by the end of this
    // statement, before a tool reads it.
    std::ofstream(key) << cf::SecretKey::Generate().FileText();

    // Runs the program with `args` and returns its exit status with what it wrote to the error
    // file; the status is -1 when none comes within 120 seconds.
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{MODSHELF_PUBLISH_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        tools::testing::ChildProcess tool(argv, folder.Path() / "err");
        const int status = tool.Wait(std::chrono::seconds(120)).value_or(-1);
        std::ifstream err(folder.Path() / "err");
        return std::pair{status, std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>())};
    };
    // A file the account lacks is named as in a folder.
    auto [status, err] = run({"validate", "--storage"});
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("error: category \"A\", entry 1: the picture \"p/missing.png\" is missing"), std::string::npos)
        << err << emulator.StderrText();

    // Replaces the catalogue under the running emulator. Both entries now name files that exist,
    // so publishing can succeed.
    std::ofstream(folder.Path() / "storage/catalogue/mods.json", std::ios::trunc)
        << "{\"elkoh6f\":{\"A\":[" + testing::Entry("a") + "," + testing::Entry("b", "p/b.jpg", "m/b.zip") + "]}}";
    for (const char* source : {"storage", "folder"}) {
        // The key and the time are the same for both runs, so the source is the only thing that
        // could make the heads differ.
        std::vector<std::string> args{"publish", "--out", (folder.Path() / ("tree-" + std::string(source))).string(),
                                      "--secret-key", key, "--now", "100"};
        if (std::string(source) == "storage")
            args.push_back("--storage");
        else
            args.insert(args.end(), {"--source", (folder.Path() / "storage").string()});
        std::tie(status, err) = run(args);
        ASSERT_EQ(status, 0) << source << ": " << err << emulator.StderrText();
    }
    auto head = [&](const char* name) {
        FolderTree tree(folder.Path() / name);
        return CurrentHead(tree, cf::SecretKey::Parse(std::string(std::istreambuf_iterator<char>(std::ifstream(key).rdbuf()), {}))
                                     .Public())
            ->head;
    };
    // A head names its shards by hash, so equal heads mean equal shards too, without comparing the
    // trees file by file.
    EXPECT_EQ(head("tree-storage"), head("tree-folder"));
    EXPECT_EQ(emulator.StderrText().find(tools::testing::RefreshToken), std::string::npos);
}

}  // namespace
}  // namespace tools::publish
