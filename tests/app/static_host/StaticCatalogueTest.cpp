/*
 * Runs the path from a published catalogue to a reader's store with no network in between. The
 * publisher writes into a tree in memory, and the reader's steps are made by hand against that
 * tree: check the signature file, check the head body it points to, plan, stage the shards that
 * changed, commit. Each step works on what the one before it checked or named, so their order is
 * fixed. The tests then look at key and body checks, at the choice between keeping, patching and
 * fetching a shard whole, and at a commit cut short.
 */
#include "app/catalogue/JsonImgStruct.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticCatalogue.h"
#include "app/catalogue_format/Shard.h"
#include "engine/platform/Paths.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tools/publish/Publisher.h"

#include <gtest/gtest.h>

namespace {

namespace cf = catalogue_format;
namespace pub = tools::publish;
using static_catalogue::CheckedSignature;
using static_catalogue::ShardPlan;
using static_catalogue::Store;
using pub::testing::Entry;

const std::string Version1 = "{\"elkoh6f\":{\"A\":[" + Entry("a") + "],\"B\":[" + Entry("b", "p/b.jpg", "m/b.zip") + "]}}";
// Puts an entry ahead of the old one in A and leaves B as it was, so A's shard must change while
// B's can be kept.
const std::string Version2 = "{\"elkoh6f\":{\"A\":[" + Entry("new") + "," + Entry("a") + "],\"B\":[" +
                             Entry("b", "p/b.jpg", "m/b.zip") + "]}}";

// A publisher's tree in memory, and what a reader takes from it.
struct Host {
    // Must stay declared before keys, whose initializer reads it.
    cf::SecretKey key = cf::SecretKey::Generate();
    std::array<cf::PublicKey, 1> keys{key.Public()};
    pub::testing::MemoryTree tree;

    // The source is new on each call but the tree stays, so a second call builds on the first: its
    // head is version 2 and can offer deltas from the shards of version 1.
    cf::Head Publish(const std::string& catalogue) {
        pub::testing::MemoryTree source = pub::testing::SourceWith(catalogue);
        return pub::Publish(pub::SourceCatalogue::Read(source, "catalogue/mods.json"), source, tree, key, {.level = 3})
            .head;
    }
    std::string SignatureFile() { return std::string(cf::AsText(*tree.Read(std::string(cf::HeadFileName)))); }
    cf::Bytes Object(const cf::ObjectRef& ref) { return *tree.Read(cf::ObjectPath(ref.sha256)); }

    // What the reader does with the host's current head: check it, fetch as planned, commit.
    void Sync(Store& store, const std::string& catalogueFile, std::string_view open = "") {
        // The signature text and the body bytes are held on to as they came, because the commit
        // takes both beside the parsed head.
        const std::string signatureFile = SignatureFile();
        const CheckedSignature checked = CheckedSignature::Check(signatureFile, keys);
        const cf::Bytes body = Object(checked.pointer.head);
        const cf::Head head = checked.CheckBody(body, keys);
        for (const ShardPlan& plan : store.Plan(head, store.Current(keys), open)) {
            if (plan.kind == ShardPlan::Kind::Keep) continue;
            const cf::Bytes fetched = Object(plan.fetch);
            // A delta is applied to the base content already in the store, a full fetch is just
            // decompressed. Both give the same whole content, with the size the head states for
            // it.
            const cf::Bytes raw = plan.kind == ShardPlan::Kind::Delta
                                      ? cf::ApplyDelta(*store.ReadContent(plan.base), fetched, plan.shard->content.size)
                                      : cf::Decompress(fetched, plan.shard->content.size);
            // Staged under the reference of the content, not of the object fetched, which is a
            // compressed form or a delta.
            store.Stage(plan.shard->content, raw);
        }
        store.Commit(checked, signatureFile, body, head, "\"etag\"", catalogueFile);
    }
};

// Gives "category/name" in file order, so the comparisons below check the order of entries as well
// as their presence.
std::vector<std::string> Names(const std::string& catalogueFile) {
    std::vector<std::string> names;
    const JsonImgStruct::Content content = JsonImgStruct::Content::ReadFile(catalogueFile);
    for (const auto& category : *content.AllData)
        for (const auto& entry : category.Entries) names.push_back(category.Name + "/" + std::string(*entry.Name));
    return names;
}

TEST(StaticCatalogue, TheHeadIsTrustedOnlyWhenItsKeyAndBodyCheckOut) {
    Host host;
    host.Publish(Version1);
    const std::string signatureFile = host.SignatureFile();
    const std::array others{cf::SecretKey::Generate().Public()};
    EXPECT_THROW(CheckedSignature::Check(signatureFile, others), cf::SignatureError);
    // The second key slot: a rotation under way.
    const std::array rotated{others[0], host.keys[0]};
    // The foreign key sits in slot 0 and does not match; the host's own is in slot 1, which
    // keySlot reports.
    const CheckedSignature checked = CheckedSignature::Check(signatureFile, rotated);
    EXPECT_EQ(checked.keySlot, 1u);
    cf::Bytes body = host.Object(checked.pointer.head);
    EXPECT_EQ(checked.CheckBody(body, rotated).version, 1u);
    // One bit of the last byte changes and the length stays, so a check of the size alone would
    // not notice.
    body.back() ^= 1;
    EXPECT_THROW(checked.CheckBody(body, rotated), cf::FormatError);
}

TEST(StaticCatalogue, OnlyChangedShardsAreFetchedByDeltaAndTheOpenTabComesFirst) {
    Host host;
    tools::testing::TempFolder folder;
    Store store(folder.Path() / "static");
    const std::string catalogueFile = (folder.Path() / "QuillJsonFile").string();

    const cf::Head v1 = host.Publish(Version1);
    // With nothing committed both shards are planned as full fetches, and the open tab B moves
    // ahead of A, which the catalogue lists first.
    std::vector<ShardPlan> plans = store.Plan(v1, std::nullopt, "B");
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].shard->category, "B");
    EXPECT_EQ(plans[0].kind, ShardPlan::Kind::Full);
    host.Sync(store, catalogueFile);
    EXPECT_EQ(Names(catalogueFile), (std::vector<std::string>{"A/a", "B/b"}));

    const cf::Head v2 = host.Publish(Version2);
    // Without an open tab the plans follow the head's order: plans[0] is A, plans[1] is B.
    plans = store.Plan(v2, store.Current(host.keys), "");
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].kind, ShardPlan::Kind::Delta);
    EXPECT_EQ(plans[0].fetch, v2.shards[0].deltas.at(0).object);
    EXPECT_EQ(plans[1].kind, ShardPlan::Kind::Keep);
    host.Sync(store, catalogueFile);
    EXPECT_EQ(Names(catalogueFile), (std::vector<std::string>{"A/new", "A/a", "B/b"}));
    EXPECT_EQ(store.Current(host.keys)->head.version, 2u);
    EXPECT_EQ(store.HeadETag(), "\"etag\"");

    // Entries point at their objects, whose sizes the shard gives.
    const auto content = JsonImgStruct::Content::ReadFile(catalogueFile);
    // Index 1 is "a", since "new" now stands before it.
    const auto& entry = content.AllData->At("A")[1];
    EXPECT_TRUE(cf::DigestOfObjectPath(std::string(*entry.ImgPath)));

    // A shard the device lost is fetched whole.
    store.Prune(*store.Current(host.keys));
    // The committed head still names B's shard after its file is gone, so the plan has to look at
    // what the store really holds.
    std::filesystem::remove(folder.Path() / "static/shards" / v2.shards[1].content.sha256.Hex());
    plans = store.Plan(v2, store.Current(host.keys), "");
    EXPECT_EQ(plans[1].kind, ShardPlan::Kind::Full);
}

// The commit writes the shards, the catalogue file, then the head: a kill before the head's
// write leaves the old head, whose catalogue the next start makes again.
TEST(StaticCatalogue, AKillDuringTheCommitLeavesTheOldCatalogueOrTheNew) {
    Host host;
    tools::testing::TempFolder folder;
    Store store(folder.Path() / "static");
    const std::string catalogueFile = (folder.Path() / "QuillJsonFile").string();
    host.Publish(Version1);
    host.Sync(store, catalogueFile);
    const std::string oldText = engine::ReadWholeFile(catalogueFile);

    const cf::Head v2 = host.Publish(Version2);
    // Takes the whole object even where a delta was planned: the staged content is the same.
    for (const ShardPlan& plan : store.Plan(v2, store.Current(host.keys), ""))
        if (plan.kind != ShardPlan::Kind::Keep)
            store.Stage(plan.shard->content, cf::Decompress(host.Object(plan.shard->object), plan.shard->content.size));
    // Killed right after the catalogue file was written, before the head.
    RunCatalogue::WriteWithETag(catalogueFile, store.Assemble(v2), "\"static-next\"");

    const std::optional<Store::Committed> current = store.Current(host.keys);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->head.version, 1u);
    // True means the file was written again. It must match the old text byte for byte, so
    // assembling from shards has to give the same output as the commit did.
    EXPECT_TRUE(store.Reconcile(*current, catalogueFile));
    EXPECT_EQ(engine::ReadWholeFile(catalogueFile), oldText);

    // A catalogue file that went missing is made again from the shards too.
    std::filesystem::remove(catalogueFile);
    EXPECT_TRUE(store.Reconcile(*current, catalogueFile));
    EXPECT_EQ(engine::ReadWholeFile(catalogueFile), oldText);
}

}  // namespace
