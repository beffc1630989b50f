/*
 * Checks what AdRevenueOutbox keeps on disk: Add stores a record and returns its id, and another
 * outbox over the same folder can list, read, remove or reject it by that id. Each test has a
 * temporary folder of its own, and some write files into it directly to imitate a dead writer or a
 * damaged record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "sdk/attribution/AdRevenueOutbox.h"
#include "tests/tools/harness/TempFolder.h"

namespace fs = std::filesystem;
using attribution::AdRevenue;
using attribution::AdRevenueOutbox;

namespace {

AdRevenue Record(double revenue) {
    AdRevenue record("admob_sdk");
    record.SetRevenue(revenue, "USD");
    return record;
}

TEST(AdRevenueOutboxTest, RecordsOutliveTheOutboxAndComeBackOldestFirst) {
    tools::testing::TempFolder temp;
    std::vector<std::string> added;
    {
        // The scope ends this outbox before the next one opens, so what the second knows can only
        // come from the folder.
        AdRevenueOutbox outbox(temp.Path() / "outbox");
        for (double revenue : {0.0, 1.234567, 20.0}) added.push_back(outbox.Add(Record(revenue)));
    }
    AdRevenueOutbox reopened(temp.Path() / "outbox");
    EXPECT_EQ(reopened.Ids(), added);
    AdRevenue second = reopened.Read(added[1]);
    EXPECT_EQ(second.id, added[1]);
    EXPECT_EQ(second.source, "admob_sdk");
    EXPECT_DOUBLE_EQ(second.revenue, 1.234567);
    EXPECT_EQ(second.currency, "USD");

    // Both calls take the id off the list, but a rejected record is kept as a file in a subfolder.
    reopened.Remove(added[0]);
    reopened.Reject(added[2]);
    EXPECT_EQ(reopened.Ids(), std::vector<std::string>{added[1]});
    EXPECT_TRUE(fs::exists(temp.Path() / "outbox" / "rejected" / (added[2] + ".json")));
}

TEST(AdRevenueOutboxTest, TemporariesOfADeadWriterAreDroppedAndNeverListed) {
    tools::testing::TempFolder temp;
    fs::path folder = temp.Path() / "outbox";
    fs::create_directories(folder);
    // Half a JSON object under a temporary name, as a writer killed in the middle would leave it.
    // Opening the outbox deletes it, while notes.txt is merely left out of the list.
    std::ofstream(folder / ".00000000000000000001-0000-0000000000000000.json.tmp-77-1") << R"({"id": "half)";
    std::ofstream(folder / "notes.txt") << "not a record";
    AdRevenueOutbox outbox(folder);
    EXPECT_TRUE(outbox.Ids().empty());
    EXPECT_FALSE(fs::exists(folder / ".00000000000000000001-0000-0000000000000000.json.tmp-77-1"));
}

TEST(AdRevenueOutboxTest, ReadRefusesWhatIsNotTheRecordItsNameSays) {
    tools::testing::TempFolder temp;
    AdRevenueOutbox outbox(temp.Path());
    // Three ways to be refused: revenue and currency are absent, the id inside differs from the
    // file name, and the id asked for is a path that leads out of the folder.
    std::ofstream(temp.Path() / "0001-aa.json") << R"({"id": "0001-aa", "source": "admob_sdk"})";
    std::ofstream(temp.Path() / "0002-bb.json")
        << R"({"id": "0003-cc", "source": "s", "revenue": 1, "currency": "USD"})";
    EXPECT_THROW(outbox.Read("0001-aa"), std::invalid_argument);
    EXPECT_THROW(outbox.Read("0002-bb"), std::invalid_argument);
    EXPECT_THROW(outbox.Read("../escape"), std::invalid_argument);
}

}  // namespace
