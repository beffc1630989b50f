/*
 * Checks that Settings rejects a bad configuration with a message that points at the mistake,
 * whether the value comes from the JSON file or from an environment variable. Known lists the
 * settings, and ErrorFor writes a config file, loads it and validates it against that list, giving
 * back the message. Mistakes surface at two stages: a key given twice already fails in FromFile
 * with a runtime_error, the others in Validate with an invalid_argument. Environment variables
 * belong to the whole process, so TearDown clears those the tests set.
 */
#include "engine/platform/Settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace engine {
namespace {

using ::testing::HasSubstr;

// One or more settings of each kind the tests use. No setting is required: an empty object passes
// validation.
std::vector<KnownSetting> Known() {
    KnownSetting network{"AdsNetwork", "MODSHELF_TEST_NETWORK", SettingKind::Choice, "network"};
    network.choices = {"house", "none"};
    KnownSetting fill{"AdsFill", "MODSHELF_TEST_FILL", SettingKind::Number, "fill"};
    // The upper bound is inclusive: 1 is accepted and 2 is refused.
    fill.min = 0;
    fill.max = 1;
    KnownSetting collector{"AttributionUrl", "", SettingKind::Url, "collector"};
    // Sets this address apart from ApiBase: an empty AttributionUrl passes, an empty ApiBase is an
    // error.
    collector.emptyAllowed = true;
    KnownSetting seed{"AdsSeed", "", SettingKind::Number, "seed"};
    seed.min = 0;
    seed.max = 1e9;
    // Narrows the range further: 7 passes, while 1.5 is refused although it lies between the
    // bounds.
    seed.wholeNumber = true;
    return {{"AppKey", "MODSHELF_TEST_KEY", SettingKind::Text, "key"},
            {"CataloguePath", "", SettingKind::Text, "path"},
            {"ApiBase", "MODSHELF_TEST_BASE", SettingKind::Url, "base"},
            network,
            fill,
            collector,
            seed};
}

class SettingsTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("modshelf-settings-" + std::to_string(::getpid()) + ".json");
    void TearDown() override {
        std::filesystem::remove(file);
        // A variable left set would be checked again in later tests of this process and fail them.
        // A test that sets another variable must add it here.
        for (const char* name : {"MODSHELF_TEST_FILL", "MODSHELF_TEST_BASE", "MODSHELF_TEST_NETWORK"}) unsetenv(name);
    }
    // The message of the error Validate raises for the config `json`, or "" when it passes.
    std::string ErrorFor(const std::string& json) {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before FromFile reads it. Each call replaces the previous content.
        std::ofstream(file) << json;
        try {
            // Only invalid_argument is turned into a message. Another exception, such as the
            // runtime_error for a key given twice, leaves this function and fails the test.
            Settings::FromFile(file.string()).Validate(Known());
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "";
    }
};

// Names and choices are case-sensitive: "Appkey" is unknown, though its near match is suggested,
// and "House" is not "house". Types are not converted either, so the string "0.5" is no number.
TEST_F(SettingsTest, MistakesInTheConfigFileAreErrorsNamingTheKey) {
    struct Case {
        const char* json;
        const char* message;  // empty: valid
    };
    const Case cases[] = {
        {R"({"AppKey": "k", "ApiBase": "http://127.0.0.1:8080/", "AdsNetwork": "none", "AdsFill": 0.5,
             "AttributionUrl": ""})",
         ""},
        {R"({"Appkey": "k"})", "unknown setting \"Appkey\" (the closest known one is \"AppKey\")"},
        {R"({"apibase": "http://x"})", "unknown setting \"apibase\" (the closest known one is \"ApiBase\")"},
        {R"({"ApiBase": true})", "setting \"ApiBase\" must be a string, not true"},
        {R"({"AppKey": 12})", "setting \"AppKey\" must be a string, not 12"},
        {R"({"AdsFill": "0.5"})", "setting \"AdsFill\" must be a number, not 0.5"},
        {R"({"AdsFill": 2})", "setting \"AdsFill\" must be a number from 0 to 1, not 2"},
        {R"({"ApiBase": "api.example.com"})", "must be an http:// or https:// address, not \"api.example.com\""},
        {R"({"ApiBase": "ftp://example.com"})", "must be an http:// or https:// address"},
        {R"({"ApiBase": "https://"})", "must be an http:// or https:// address"},
        {R"({"ApiBase": ""})", "must be an http:// or https:// address"},
        {R"({"AdsNetwork": "House"})", "must be one of \"house\", \"none\", not \"House\""},
        {R"({"AdsSeed": 1.5})", "setting \"AdsSeed\" must be a whole number, not 1.5"},
        {R"({"AdsSeed": 7})", ""},
        {R"({"CataloguePath": ""})", "setting \"CataloguePath\" must not be empty"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorFor(c.json);
        // For a valid case the error must be exactly empty; a substring check would match any
        // message.
        if (*c.message == 0)
            EXPECT_EQ(error, "") << c.json;
        else
            EXPECT_THAT(error, HasSubstr(c.message)) << c.json;
        // Each error must also give the path of the config file, not just the key.
        if (*c.message) EXPECT_THAT(error, HasSubstr(file.string())) << c.json;
    }
}

// The reader would keep the last of the two: which one was meant is the file's mistake.
TEST_F(SettingsTest, ASettingGivenTwiceIsAnError) {
    std::ofstream(file) << R"({"AppKey": "a", "ApiBase": "http://x", "AppKey": "b"})";
    try {
        // Loading alone must throw; Validate is not reached.
        Settings::FromFile(file.string());
        ADD_FAILURE() << "a key given twice was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("config file " + file.string() + ": setting \"AppKey\" is given twice"));
    }
    // Nested objects are not settings; only the top level's keys count.
    std::ofstream(file) << R"({"AppKey": "a", "ApiBase": "http://x"})";
    // The same keys, each given once, load, so it was the repeated key that caused the error
    // above.
    EXPECT_NO_THROW(Settings::FromFile(file.string()));
}

// An error in a variable names the variable, not the setting it stands in for, so the user knows
// where to look.
TEST_F(SettingsTest, EnvironmentValuesAreCheckedByTheirKindToo) {
    EXPECT_EQ(ErrorFor("{}"), "");
    setenv("MODSHELF_TEST_FILL", "lots", 1);
    EXPECT_THAT(ErrorFor("{}"), HasSubstr("MODSHELF_TEST_FILL must be a number, not \"lots\""));
    setenv("MODSHELF_TEST_FILL", "1", 1);
    setenv("MODSHELF_TEST_BASE", "localhost:8080", 1);
    EXPECT_THAT(ErrorFor("{}"), HasSubstr("MODSHELF_TEST_BASE must be an http:// or https:// address"));
    // A user name, a port and a path are all allowed in an address. This good value stays set for
    // the last check, where the file's bad one must still be reported.
    setenv("MODSHELF_TEST_BASE", "https://user@example.com:8443/x", 1);
    EXPECT_EQ(ErrorFor("{}"), "");
    // The variable wins over the file, so a good variable does not excuse a bad file value.
    EXPECT_THAT(ErrorFor(R"({"ApiBase": "nowhere"})"), HasSubstr("setting \"ApiBase\""));
}

}  // namespace
}  // namespace engine
