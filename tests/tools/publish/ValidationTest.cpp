/*
 * Checks how a catalogue document is judged before it is published: which problems are reported,
 * in what words and order, and which of them stop the tool. The first two tests call
 * SourceCatalogue::Read on a tree in memory and look at its problems and entry ids. The last one
 * runs the program itself on a folder, since the exit status and the files left behind can be seen
 * only there. Throughout, an error makes the catalogue unfit to publish and a warning does not.
 */
#include "tests/tools/harness/ChildProcess.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tools/publish/SourceCatalogue.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tools::publish {
namespace {

using testing::Entry;
using testing::SourceWith;

// Keeps the order in which the problems were found, which the table below relies on.
std::vector<std::string> Lines(const SourceCatalogue& catalogue) {
    std::vector<std::string> lines;
    for (const Problem& problem : catalogue.problems) lines.push_back(problem.Line());
    return lines;
}

TEST(Validation, EveryProblemIsNamedWithItsCategoryAndPosition) {
    // Each case lists all its expected lines in order, warnings included, so an extra line fails
    // as much as a missing one. In the case with broken JSON the text is 12 bytes long, so byte 13
    // is the position just past its end, where the parser still wanted more.
    const struct {
        std::string catalogue;
        // The order is not always that of the entries: in the case with ids, the malformed id of
        // entry 1 comes before the repeated id of entry 0.
        std::vector<std::string> problems;  // each line must start with the text given
    } cases[] = {
        {"{\"elkoh6f\":{\"A\":[" + Entry("a") + "," + Entry("b", "p/b.jpg", "m/b.zip") + "],\"B\":[" +
             Entry("c", "p/c.pkm") + "]}}",
         {}},
        {"{\"elkoh6f\":{", {"error: not valid JSON at byte 13"}},
        {"[]", {"error: the document is not a JSON object"}},
        {"{\"other\":{}}", {"error: the document has no \"elkoh6f\""}},
        {"{\"elkoh6f\":[]}", {"error: \"elkoh6f\" is not an object"}},
        {"{\"elkoh6f\":{}}", {"warning: the catalogue has no categories"}},
        {"{\"elkoh6f\":{\"A\":{}}}", {"error: category \"A\": the category is not an array"}},
        {"{\"elkoh6f\":{\"A\":[]}}", {"warning: category \"A\": the category has no entries"}},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a") + "],\"B\":[],\"A\":[]}}",
         {"error: category \"A\": the category is named again later",
          "warning: category \"B\": the category has no entries"}},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a") + ",7]}}", {"error: category \"A\", entry 1: the entry is not an object"}},
        {"{\"elkoh6f\":{\"A\":[{\"w9a4g\":\"p/a.png\",\"4mt5\":\"m/a.zip\"}]}}",
         {"warning: category \"A\", entry 0: no name", "warning: category \"A\", entry 0: no description"}},
        {"{\"elkoh6f\":{\"A\":[{\"-dl\":5,\"t3o_\":\"x\",\"w9a4g\":\"p/a.png\",\"4mt5\":\"m/a.zip\"}]}}",
         {"error: category \"A\", entry 0: the name (\"-dl\") is number, not a text",
          "warning: category \"A\", entry 0: no name"}},
        {"{\"elkoh6f\":{\"A\":[{\"-dl\":\"a\",\"t3o_\":\"x\",\"4mt5\":\"m/a.zip\"}]}}",
         {"error: category \"A\", entry 0: no picture path (\"w9a4g\")"}},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a", "p/gone.png") + "," + Entry("b", "p/text.png") + "," +
             Entry("c", "../p/a.png") + "," + Entry("d", "/p/a.png") + "," + Entry("e", "p/a.png", "m/gone.zip") +
             "]}}",
         {"error: category \"A\", entry 0: the picture \"p/gone.png\" is missing",
          "error: category \"A\", entry 1: the picture \"p/text.png\" is not a PNG, JPEG or PKM picture",
          "error: category \"A\", entry 2: the picture path \"../p/a.png\" is not a relative path",
          "error: category \"A\", entry 3: the picture path \"/p/a.png\" is not a relative path",
          "error: category \"A\", entry 4: the mod file \"m/gone.zip\" is missing"}},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a", "p/a.png", "m/a.zip", ",\"id\":\"x\"") + "],\"B\":[" +
             Entry("b", "p/a.png", "m/b.zip", ",\"id\":\"x\"") + "," +
             Entry("c", "p/a.png", "m/b.zip", ",\"id\":\"a b\"") + "]}}",
         {"error: category \"B\", entry 1: \"id\" is not 1 to 64 letters",
          "error: category \"B\", entry 0: the id \"x\" is given to an entry before it too"}},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a") + "],\"B\":[" + Entry("a") + "]}}",
         {"warning: category \"B\", entry 0: same name and mod file as an entry before it"}},
    };
    for (const auto& c : cases) {
        // A new source for each case. The same pictures and mod files are there each time, so only
        // the catalogue text decides the outcome.
        testing::MemoryTree source = SourceWith(c.catalogue);
        const SourceCatalogue catalogue = SourceCatalogue::Read(source, "catalogue/mods.json");
        const std::vector<std::string> lines = Lines(catalogue);
        // Stops the test on a difference in count, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(lines.size(), c.problems.size()) << c.catalogue << "\n" << ::testing::PrintToString(lines);
        bool errors = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // A search from the end limited to position 0 finds the text only at the very start,
            // so the expected text may leave out the tail of a message.
            EXPECT_EQ(lines[i].rfind(c.problems[i], 0), 0u) << lines[i] << "\nexpected: " << c.problems[i];
            errors = errors || lines[i].starts_with("error");
        }
        // HasErrors must agree with the printed lines: true when at least one begins with "error",
        // false for warnings alone or no lines.
        EXPECT_EQ(catalogue.HasErrors(), errors) << c.catalogue;
    }
}

TEST(Validation, IdsStayWhenAnEntryMovesOrItsDescriptionChanges) {
    // The first document has A = a, b and B = a. The second puts B first and has A = b, a, with a
    // new description and picture for "b".
    testing::MemoryTree before = SourceWith("{\"elkoh6f\":{\"A\":[" + Entry("a") + "," + Entry("b", "p/a.png", "m/b.zip") +
                                            "],\"B\":[" + Entry("a") + "]}}");
    testing::MemoryTree after = SourceWith("{\"elkoh6f\":{\"B\":[" + Entry("a") + "],\"A\":[" +
                                           "{\"-dl\":\"b\",\"t3o_\":\"new text\",\"w9a4g\":\"p/b.jpg\",\"4mt5\":\"m/b.zip\"}," +
                                           Entry("a") + "]}}");
    const SourceCatalogue first = SourceCatalogue::Read(before, "catalogue/mods.json");
    const SourceCatalogue second = SourceCatalogue::Read(after, "catalogue/mods.json");
    // The entry "a" stands in both categories with the same name and mod file. That is only a
    // warning, so the documents still read without errors.
    ASSERT_FALSE(first.HasErrors());
    ASSERT_FALSE(second.HasErrors());
    // Categories keep the document's order, so A is at index 1 in the second catalogue and at
    // index 0 in the first. "b" went from place 1 to place 0 within it.
    EXPECT_EQ(second.categories[1].entries[0].id, first.categories[0].entries[1].id);  // "b" moved and changed
    EXPECT_NE(first.categories[0].entries[0].id, first.categories[1].entries[0].id);   // two "a": told apart
}

// The tool's exit status: errors stop it, warnings do not.
TEST(Validation, ErrorsExitNonZeroAndWarningsDoNot) {
    tools::testing::TempFolder folder;
    // Makes the folders that `path` needs and replaces a file already there, which lets each case
    // below write its catalogue over the last one.
    const auto write = [&](const std::string& path, const std::string& text) {
        std::filesystem::create_directories((folder.Path() / path).parent_path());
        std::ofstream(folder.Path() / path, std::ios::binary) << text;
    };
    write("storage/p/a.png", testing::PngBytes);
    write("storage/m/a.zip", "PK");
    // In the first case category B is empty, which is only a warning, so the tool exits with 0. In
    // the second the picture does not exist, which is an error and gives 1.
    const struct {
        std::string catalogue;
        int status;
        std::string says;
    } cases[] = {
        {"{\"elkoh6f\":{\"A\":[" + Entry("a") + "],\"B\":[]}}", 0, "warning: category \"B\""},
        {"{\"elkoh6f\":{\"A\":[" + Entry("a", "p/gone.png") + "]}}", 1, "error: category \"A\", entry 0"},
    };
    for (const auto& c : cases) {
        write("storage/catalogue/mods.json", c.catalogue);
        // Clears what the case before published. Otherwise its head would still be there when the
        // second case checks that a refused publication leaves none.
        std::filesystem::remove_all(folder.Path() / "tree");
        for (const char* verb : {"validate", "publish"}) {
            std::vector<std::string> argv = {MODSHELF_PUBLISH_BINARY, verb, "--source",
                                             (folder.Path() / "storage").string()};
            if (std::string(verb) == "publish") {
                // Runs once per case on the same two paths, so in the second case the key files
                // already exist; --force is passed for that.
                tools::testing::ChildProcess keygen({MODSHELF_PUBLISH_BINARY, "keygen", "--force", "--secret-key",
                                                     (folder.Path() / "k.sec").string(), "--public-key",
                                                     (folder.Path() / "k.pub").string()},
                                                    folder.Path() / "keygen.err");
                // Wait gives an optional, and an empty one is not equal to 0, so running out of
                // time fails here as well.
                ASSERT_EQ(keygen.Wait(std::chrono::seconds(60)), 0);
                argv.insert(argv.end(), {"--out", (folder.Path() / "tree").string(), "--secret-key",
                                         (folder.Path() / "k.sec").string()});
            }
            tools::testing::ChildProcess tool(argv, folder.Path() / "err");
            EXPECT_EQ(tool.Wait(std::chrono::seconds(60)), c.status) << verb << " " << c.catalogue;
            std::ifstream err(folder.Path() / "err");
            const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            // Only publishing writes a tree. A head must be there exactly when the expected status
            // is 0: warnings must not hold it back, and an error must leave no head at all.
            if (std::string(verb) == "publish")
                EXPECT_EQ(std::filesystem::exists(folder.Path() / "tree/head.minisig"), c.status == 0) << text;
        }
    }
}

}  // namespace
}  // namespace tools::publish
