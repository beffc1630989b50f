#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "app/catalogue/DropboxHelper.h"
#include "tests/reliability/AppRig.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/storage_emulator/EmulatorProcess.h"

namespace fs = std::filesystem;
using namespace modshelf::reliability;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every text value of a dump, joined, so that a secret split over nothing else is still found.
void CollectTexts(const nlohmann::json& node, std::string& out) {
    if (node.is_string())
        out += node.get<std::string>() + "\n";
    else if (node.is_structured())
        for (const auto& child : node) CollectTexts(child, out);
}

}  // namespace

// A full scripted run of the real app, with its access tokens expiring every two seconds (so
// it renews them while pictures and a mod come in), a token answer that breaks off and a
// collector that refuses twice: afterwards no secret, refresh token or access token is in any
// log line, any file of its data folder, its output, its dumps or its screenshots. That the
// emulator refuses wrong credentials and serves nothing outside its root is the business of
// tests/tools/storage_emulator (TokenRequestErrorsUseTheOAuthShapes, TokensAreRejected...,
// PathsLeavingTheRootAreRefused).
TEST(SecretsScanTest, AFullRunWritesNoSecretOrTokenAnywhere) {
    tools::testing::TempFolder temp;
    AppRig rig(temp.Path(), {"--token-ttl", "2", "--fault", "match=/oauth2/token,short_by=30,count=1", "--fault",
                             "match=/collector/events,status=503,count=2"});
    const fs::path data = temp.Path() / "data";
    const fs::path work = temp.Path() / "work";
    auto categories = rig.Catalogue().at("elkoh6f").items().begin();
    const std::string first = categories.value().at(0).at("-dl");
    ++categories;
    const std::string secondTab = categories.key();

    const std::string script =
        "wait-for text \"Favorites\" 60\n"
        "wait-for text \"" +
        first +
        "\" 30\n"
        "wait 1\n"
        "screenshot home.png\n"
        "dump home.json\n"
        "tap path \"AllUI/Grid/Content/Card/Like\"\n"
        "tap text \"" +
        first +
        "\"\n"
        "wait 1\n"
        "tap path \"AllUI/ItemScreen/Page/Download\"\n"
        // The download is real work: wait for it, not for a time a loaded machine can miss.
        "wait-for text \"Downloaded\" 60\n"
        "dump item.json\n"
        "screenshot item.png\n"
        "tap path \"AllUI/ItemScreen/Page/TopBar/Back\"\n"
        "wait 1\n"
        "scroll path \"AllUI/Grid\" -700\n"
        "tap text \"" +
        secondTab +
        "\"\n"
        "wait 2.5\n"
        "dump tab.json\n"
        "tap path \"AllUI/Header/Menu/GuidesButton\"\n"
        "wait 1\n"
        "dump guides.json\n"
        "screenshot guides.png\n"
        "quit\n";
    auto app = rig.StartApp(data, work, script);
    auto status = app->Wait(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "the app did not end";
    ASSERT_EQ(*status, 0) << ReadText(work / "app.out");

    // The run went through the paths that handle tokens: several issued, an expiry met.
    nlohmann::json stats = rig.Stats();
    EXPECT_GE(stats["tokens"]["issued"].get<int>(), 3);
    const std::string log = ReadText(data / "modshelf.log");
    EXPECT_NE(log.find("The storage token expired"), std::string::npos);
    EXPECT_NE(log.find("did not complete"), std::string::npos);
    EXPECT_NE(log.find("Mod downloaded!"), std::string::npos) << log;

    const std::vector<std::string> secrets = {
        tools::testing::AppSecret, tools::testing::RefreshToken,
        DropboxHelper::BasicCredentials(tools::testing::AppKey, tools::testing::AppSecret)};
    // The emulator's access tokens: "sl." and 48 characters of the URL-safe base64 alphabet.
    const std::regex accessToken("sl\\.[A-Za-z0-9_-]{12,}");
    int scanned = 0;
    auto scan = [&](const std::string& what, const std::string& text) {
        ++scanned;
        for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << what;
        std::smatch found;
        EXPECT_FALSE(std::regex_search(text, found, accessToken)) << what << ": " << found.str();
        EXPECT_EQ(text.find("Bearer "), std::string::npos) << what;
    };
    for (const fs::path& folder : {data, work})
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) scan(entry.path().string(), ReadText(entry.path()));
    for (const char* dump : {"home.json", "item.json", "tab.json", "guides.json"}) {
        std::string texts;
        CollectTexts(nlohmann::json::parse(ReadText(work / dump)), texts);
        EXPECT_NE(texts.find("Download"), std::string::npos) << dump;
        scan(std::string(dump) + " texts", texts);
    }
    EXPECT_GE(scanned, 10);
}
