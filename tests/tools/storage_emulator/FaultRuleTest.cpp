/*
 * Checks the fault rules directly, without starting a server. Rules are parsed from `key=value`
 * text, compared through their JSON form, then put in a table that hands out the first match for a
 * path and drops a rule once its count is used.
 */
#include "tools/storage_emulator/FaultTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace tools::storage_emulator;

namespace {

TEST(FaultRule, ParsesEveryKeyOfTheCommandLineForm) {
    FaultRule rule = FaultRule::Parse(
        "match=/mods/*.zip,status=503,delay_ms=20,cut_after=5,stall_ms=30,short_by=7,count=2,body=busy");
    EXPECT_EQ(rule.match, "/mods/*.zip");
    EXPECT_EQ(rule.status, 503);
    EXPECT_EQ(rule.delayMs, 20);
    EXPECT_EQ(rule.cutAfter, 5);
    EXPECT_EQ(rule.stallMs, 30);
    EXPECT_EQ(rule.shortBy, 7);
    EXPECT_EQ(rule.count, 2);
    EXPECT_EQ(rule.body, "busy");

    // With `retry_after` and no `status`, the rule becomes a 429. A count left out reads back as
    // -1.
    FaultRule limited = FaultRule::Parse("match=*,retry_after=3");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.retryAfter, 3);
    EXPECT_EQ(limited.count, -1);

    // The JSON form and the command line form are the same rule.
    EXPECT_EQ(FaultRule::FromJson(rule.ToJson()).ToJson(), rule.ToJson());
}

TEST(FaultRule, RefusesSpecsThatCannotMeanAnything) {
    for (const char* text : {"status=503", "match=*", "match=*,status=99", "match=*,status=503,count=0",
                             "match=*,delay_ms=-1", "match=*,status=5x3", "match=*,colour=red", "match=*,status"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(FaultRule::Parse(text), std::invalid_argument);
    }
}

// The first Take uses up the single 503, so the same path then falls through to the catch-all 500
// and one rule is left.
TEST(FaultTable, FirstMatchingRuleAppliesUntilItsCountRunsOut) {
    FaultTable table;
    table.Add(FaultRule::Parse("match=/mods/*,status=503,count=1"));
    table.Add(FaultRule::Parse("match=*,status=500"));

    EXPECT_EQ(table.Take("/mods/a/b.zip")->status, 503);
    EXPECT_EQ(table.Take("/mods/a/b.zip")->status, 500);
    EXPECT_EQ(table.Rules().size(), 1u);
    table.Clear();
    EXPECT_FALSE(table.Take("/mods/a/b.zip"));
}

TEST(FaultTable, ClearEndsAWaitEarly) {
    FaultTable table;
    table.Clear();
    EXPECT_TRUE(table.Wait(std::chrono::milliseconds(0)));
    // After Shutdown the wait has to return false without sitting out its hour, or the test would
    // hang.
    table.Shutdown();
    EXPECT_FALSE(table.Wait(std::chrono::hours(1)));
}

}  // namespace
