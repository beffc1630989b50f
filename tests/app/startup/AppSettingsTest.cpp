/*
 * Holds the settings table, the help text and the README together, so that a setting added to the
 * table without its README entry fails here.
 */
#include "app/AppSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/runtime/RuntimeOptions.h"

using ::testing::HasSubstr;

TEST(AppSettingsTest, HelpAndTheReadmeNameEverySettingAndVariable) {
    const std::string help = engine::RuntimeOptions::Usage("modshelf", AppSettings());
    // The path starts from this source file and climbs three folders, so the test needs the source
    // tree in place when it runs.
    const auto readmePath = std::filesystem::path(__FILE__).parent_path() / "../../../README.md";
    std::ifstream in(readmePath);
    ASSERT_TRUE(in) << readmePath;
    std::stringstream readme;
    readme << in.rdbuf();
    std::set<std::string> keys;
    for (const engine::KnownSetting& setting : AppSettings()) {
        // The insert reports false for a key already in the set, which reveals a duplicate.
        EXPECT_TRUE(keys.insert(setting.key).second) << setting.key << " is listed twice";
        EXPECT_FALSE(setting.meaning.empty()) << setting.key;
        EXPECT_THAT(help, HasSubstr(setting.key));
        EXPECT_THAT(help, HasSubstr(setting.meaning));
        EXPECT_THAT(readme.str(), HasSubstr("`" + setting.key + "`"));
        if (!setting.envName.empty()) {
            EXPECT_THAT(help, HasSubstr(setting.envName + " (" + setting.key + ")"));
            EXPECT_THAT(readme.str(), HasSubstr("`" + setting.envName + "`"));
        }
    }
}
