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
    const auto readmePath = std::filesystem::path(__FILE__).parent_path() / "../../../README.md";
    std::ifstream in(readmePath);
    ASSERT_TRUE(in) << readmePath;
    std::stringstream readme;
    readme << in.rdbuf();
    std::set<std::string> keys;
    for (const engine::SettingSpec& spec : AppSettings()) {
        EXPECT_TRUE(keys.insert(spec.key).second) << spec.key << " is listed twice";
        EXPECT_FALSE(spec.meaning.empty()) << spec.key;
        EXPECT_THAT(help, HasSubstr(spec.key));
        EXPECT_THAT(help, HasSubstr(spec.meaning));
        EXPECT_THAT(readme.str(), HasSubstr("`" + spec.key + "`"));
        if (!spec.envName.empty()) {
            EXPECT_THAT(help, HasSubstr(spec.envName + " (" + spec.key + ")"));
            EXPECT_THAT(readme.str(), HasSubstr("`" + spec.envName + "`"));
        }
    }
}
