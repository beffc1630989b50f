/*
 * Publishes a series of small catalogues into one tree and checks what each publication adds,
 * keeps and removes. PublishText builds the source in memory and runs the publisher. The caller
 * holds the tree and the key, so repeated calls with the same pair grow the version number.
 * VerifyTree is the common check: it returns a list of problems, and an empty list means a whole
 * catalogue. The last test leaves memory: it writes the same source to a folder, runs the
 * publishing program on it and has the minisign command check the result.
 */
#include "app/catalogue_format/Shard.h"
#include "tests/tools/harness/ChildProcess.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tools/publish/Publisher.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tools::publish {
namespace {

namespace cf = catalogue_format;
using testing::Entry;
using testing::MemoryTree;
using testing::SourceWith;

// The three texts are published in this order. Category A comes first in each and B second, so the
// tests read A as shards[0] and B as shards[1].
const std::string Version1 = "{\"elkoh6f\":{\"A\":[" + Entry("a") + "," + Entry("b", "p/b.jpg", "m/b.zip") +
                             "],\"B\":[" + Entry("c", "p/c.pkm") + "]}}";
// A new entry at the top of A, b's description edited; B unchanged.
const std::string Version2 = "{\"elkoh6f\":{\"A\":[" + Entry("new") + "," + Entry("a") +
                             ",{\"-dl\":\"b\",\"t3o_\":\"edited\",\"w9a4g\":\"p/b.jpg\",\"4mt5\":\"m/b.zip\"}],\"B\":[" +
                             Entry("c", "p/c.pkm") + "]}}";
// a removed, and b's picture replaced by one of its own.
const std::string Version3 = "{\"elkoh6f\":{\"A\":[" + Entry("new") +
                             ",{\"-dl\":\"b\",\"t3o_\":\"edited\",\"w9a4g\":\"p/own.png\",\"4mt5\":\"m/b.zip\"}],\"B\":[" +
                             Entry("c", "p/c.pkm") + "]}}";

// Reads `catalogue` from a fresh source and publishes it on top of whatever `out` already holds. A
// catalogue with errors throws, so a mistake in a test's text ends that test before anything is
// written.
PublishReport PublishText(const std::string& catalogue, MemoryTree& out, const cf::SecretKey& key,
                          PublishOptions options = {}) {
    MemoryTree source = SourceWith(catalogue);
    // Only Version3 names this picture. Its bytes must differ from those of p/a.png: objects are
    // stored under their SHA-256, and equal bytes would share one path.
    source.Put("p/own.png", testing::PngBytes + " of its own");
    const SourceCatalogue read = SourceCatalogue::Read(source, "catalogue/mods.json");
    if (read.HasErrors()) throw std::runtime_error(read.problems.front().Line());
    // Set after the caller's options are taken, so a level given by the caller has no effect here.
    options.level = 3;
    return Publish(read, source, out, key, options);
}

// A shard has two descriptions: `object` is the stored, compressed form, whose hash gives the
// path, and `content` is the text after decompression, whose size Decompress needs. The object
// must still be in the tree, also when the shard comes from the head of an earlier version.
std::string Raw(MemoryTree& tree, const cf::ShardRef& shard) {
    return std::string(cf::AsText(cf::Decompress(*tree.Read(cf::ObjectPath(shard.object.sha256)), shard.content.size)));
}

TEST(Publish, VersionsGrowAndDeltasRebuildTheShardFromEachEarlierVersion) {
    const cf::SecretKey key = cf::SecretKey::Generate();
    MemoryTree tree;
    // Times are passed in, not taken from the clock, so the results can be worked out: version 3
    // is made at 300 and valid for 50, which gives the expiry of 350 checked below.
    const cf::Head v1 = PublishText(Version1, tree, key, {.now = 100}).head;
    const cf::Head v2 = PublishText(Version2, tree, key, {.now = 200}).head;
    const cf::Head v3 = PublishText(Version3, tree, key, {.now = 300, .validFor = 50}).head;
    EXPECT_EQ(v1.version, 1u);
    EXPECT_EQ(v3.version, 3u);
    EXPECT_EQ(v3.expires, 350);
    const std::array keys{key.Public()};
    EXPECT_EQ(VerifyTree(tree, keys), std::vector<std::string>{});

    // A changed shard offers a delta from each earlier version's shard, newest first.
    const cf::ShardRef& a = v3.shards[0];
    ASSERT_EQ(a.deltas.size(), 2u);
    EXPECT_EQ(a.deltas[0].from, v2.shards[0].object.sha256);
    EXPECT_EQ(a.deltas[1].from, v1.shards[0].object.sha256);
    const std::string target = Raw(tree, a);
    // Each delta must work alone, straight from its own base to version 3, so a reader two
    // versions behind applies one delta and not a chain. This also needs both older shards to be
    // still in the tree after version 3.
    for (const cf::ShardRef* base : {&v2.shards[0], &v1.shards[0]}) {
        const cf::DeltaRef& delta = base == &v2.shards[0] ? a.deltas[0] : a.deltas[1];
        // The delta is applied to the decompressed shard and yields decompressed content, hence
        // the check against `content` and not `object`.
        const cf::Bytes rebuilt = cf::ApplyDelta(cf::AsBytes(Raw(tree, *base)), *tree.Read(cf::ObjectPath(delta.object.sha256)),
                                                 a.content.size);
        EXPECT_EQ(cf::Mismatch(rebuilt, a.content), "");
    }
    // An unchanged shard is the same object, and needs no delta.
    EXPECT_EQ(v3.shards[1].object, v1.shards[1].object);
    EXPECT_TRUE(v3.shards[1].deltas.empty());

    // Entries keep their ids across versions; their objects carry their sizes.
    const cf::Shard shard = cf::Shard::Parse(target);
    const cf::Shard first = cf::Shard::Parse(Raw(tree, v1.shards[0]));
    // Index 1 is "b" in both shards: version 1 lists a, b and version 3 lists new, b. Its
    // description and picture have changed in between, but not its name or mod file.
    EXPECT_EQ(shard.entries[1].id, first.entries[1].id);
    EXPECT_EQ(shard.entries[1].file->size, std::string("PK another mod").size());
    EXPECT_EQ(shard.entries[1].fileName, "b.zip");

    // --deltas 1 keeps only the newest base.
    const cf::Head v4 = PublishText(Version1, tree, key, {.now = 400, .deltaBases = 1}).head;
    EXPECT_EQ(v4.shards[0].deltas.size(), 1u);
}

// Replays a publication's changes one by one, as if it had been killed after each: at every
// step the tree is a whole catalogue, the old one or the new one.
TEST(Publish, AKillAtAnyStepLeavesTheOldOrTheNewCatalogueWhole) {
    const cf::SecretKey key = cf::SecretKey::Generate();
    const std::array keys{key.Public()};
    MemoryTree tree;
    PublishText(Version1, tree, key, {.now = 100});
    PublishText(Version2, tree, key, {.now = 200});
    // The copy is taken and the log cleared after version 2, so `changes` holds version 3's steps
    // alone and replaying them on the copy leads from version 2 to version 3.
    std::map<std::string, cf::Bytes> before = tree.files;
    tree.changes.clear();
    const PublishReport report = PublishText(Version3, tree, key, {.now = 300});
    // Without a removal the loop below would never reach its removal branch, and the order of
    // removals would go unchecked.
    ASSERT_GT(report.removed, 0u) << "version 1's objects that nothing needs are removed";

    MemoryTree replay;
    replay.files = before;
    std::uint64_t lastVersion = 2;
    bool headWritten = false;
    // The order required is new objects, then the head, then removals. Objects that the head names
    // must exist before it does, and old ones may go only when the head no longer names them.
    for (const MemoryTree::Change& change : tree.changes) {
        if (change.removal) {
            EXPECT_TRUE(headWritten) << "removed before the head: " << change.path;
            replay.files.erase(change.path);
        } else {
            EXPECT_FALSE(headWritten) << "written after the head: " << change.path;
            replay.files[change.path] = change.bytes;
            headWritten = change.path == cf::HeadFileName;
        }
        EXPECT_EQ(VerifyTree(replay, keys), std::vector<std::string>{}) << "after " << change.path;
        // The version may only stay or rise from step to step: it is 2 until the head is written
        // and 3 from then on.
        const std::uint64_t version = CurrentHead(replay, key.Public())->head.version;
        EXPECT_GE(version, lastVersion);
        lastVersion = version;
    }
    EXPECT_EQ(lastVersion, 3u);

    // The previous head's objects stay for the readers that fetched it a moment ago.
    const std::optional<TreeHead> now = CurrentHead(tree, key.Public());
    // Collects what version 2's tree had and the finished tree lacks. Taking just these away from
    // version 2's tree must leave it whole, which shows that no removed object was one that
    // version 2 uses.
    std::map<std::string, cf::Bytes> previousOnly;
    replay.files = before;
    EXPECT_EQ(VerifyTree(replay, keys), std::vector<std::string>{});
    for (const auto& [path, bytes] : before)
        if (path != cf::HeadFileName && !tree.Has(path)) previousOnly[path] = bytes;
    for (const auto& [path, bytes] : previousOnly) replay.files.erase(path);
    EXPECT_EQ(VerifyTree(replay, keys), std::vector<std::string>{}) << "version 2 lost an object it needs";
}

TEST(Publish, DamageAndForeignKeysAreFound) {
    const cf::SecretKey key = cf::SecretKey::Generate();
    MemoryTree tree;
    const cf::Head head = PublishText(Version1, tree, key, {.now = 100}).head;
    const std::array keys{key.Public()};
    const std::array others{cf::SecretKey::Generate().Public()};
    EXPECT_NE(VerifyTree(tree, others).at(0).find("not a key this app trusts"), std::string::npos);

    const cf::Shard shard = cf::Shard::Parse(Raw(tree, head.shards[0]));
    const std::string picture = cf::ObjectPath(shard.entries[0].picture->sha256);
    // Flipping one bit of the last byte keeps the size, so only the hash can show the damage.
    // Entry "a" alone uses this picture, hence exactly one problem.
    tree.files[picture].back() ^= 1;
    const std::vector<std::string> problems = VerifyTree(tree, keys);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("category \"A\", entry 0: " + picture + " is damaged: SHA-256"), std::string::npos)
        << problems[0];
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives -1 when no exit status comes within 120 seconds, so a tool that hangs does not pass for
// one that succeeded.
int RunTool(const std::vector<std::string>& argv, const std::filesystem::path& err) {
    tools::testing::ChildProcess process(argv, err);
    return process.Wait(std::chrono::seconds(120)).value_or(-1);
}

// The standard minisign command checks what the tool signs, with a key of either's making.
TEST(Publish, MinisignVerifiesThePublishedHead) {
    ASSERT_STRNE(MODSHELF_MINISIGN, "") << "minisign is not installed (scripts/install-deps.sh)";
    tools::testing::TempFolder folder;
    const std::filesystem::path root = folder.Path();
    for (const auto& [path, bytes] : SourceWith(Version1).files) {
        std::filesystem::create_directories((root / "storage" / path).parent_path());
        std::ofstream(root / "storage" / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string err = (root / "err").string();
    ASSERT_EQ(RunTool({MODSHELF_PUBLISH_BINARY, "keygen", "--secret-key", (root / "own.sec").string(), "--public-key",
                   (root / "own.pub").string()},
                  err),
              0)
        << FileText(err);
    // A key that minisign made (-W: without a password, as the publish job keeps it).
    ASSERT_EQ(RunTool({MODSHELF_MINISIGN, "-G", "-W", "-s", (root / "mini.sec").string(), "-p",
                   (root / "mini.pub").string()},
                  err),
              0)
        << FileText(err);
    // Each key gets a tree of its own, so the body altered at the end of one round does not affect
    // the next.
    for (const std::string name : {"own", "mini"}) {
        const std::filesystem::path tree = root / ("tree-" + name);
        ASSERT_EQ(RunTool({MODSHELF_PUBLISH_BINARY, "publish", "--source", (root / "storage").string(), "--out",
                       tree.string(), "--secret-key", (root / (name + ".sec")).string()},
                      err),
                  0)
            << FileText(err);
        // The head file is itself a minisign signature. Its trusted comment holds a pointer with
        // the hash of the head's body, and that body, stored as an ordinary object, is the message
        // signed.
        const cf::HeadPointer pointer =
            cf::HeadPointer::Parse(cf::Signature::Parse(FileText(tree / cf::HeadFileName)).trustedComment);
        const std::filesystem::path body = tree / cf::ObjectPath(pointer.head.sha256);
        const std::vector<std::string> verify = {MODSHELF_MINISIGN, "-V", "-p", (root / (name + ".pub")).string(),
                                                 "-x", (tree / cf::HeadFileName).string(), "-m", body.string()};
        EXPECT_EQ(RunTool(verify, err), 0) << name << ": " << FileText(err);
        // One added space must make the same command fail. This comes after the good check, since
        // it changes the file in place.
        std::ofstream(body, std::ios::app) << " ";
        EXPECT_NE(RunTool(verify, err), 0) << name << ": an altered head verified";
    }
}

}  // namespace
}  // namespace tools::publish
