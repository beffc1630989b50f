/*
 * Publishes a one-entry catalogue to a real folder and serves it with nginx, to check the caching
 * that readers depend on. Objects are named by their hash and never change under a name, so they
 * may be cached for a year; the head keeps its name across versions, so it gets a minute and an
 * ETag. One test asks the origin directly, the other goes through a caching edge in front of it.
 */
#include "app/catalogue_format/Shard.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/Fixture.h"
#include "tests/tools/static_host/NginxProcess.h"
#include "tools/publish/Publisher.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace tools::publish {
namespace {

namespace cf = catalogue_format;

// Tests declare this before their nginx processes, so it is destroyed after them and the folder
// outlasts the servers that read it.
struct PublishedTree {
    tools::testing::TempFolder folder;
    cf::SecretKey key = cf::SecretKey::Generate();
    cf::Head head;

    PublishedTree() {
        testing::MemoryTree source = testing::SourceWith("{\"elkoh6f\":{\"A\":[" + testing::Entry("a") + "]}}");
        FolderTree out(folder.Path() / "tree");
        head = Publish(SourceCatalogue::Read(source, "catalogue/mods.json"), source, out, key, {.now = 1, .level = 3})
                   .head;
    }
    std::string ShardPath() const { return "/" + cf::ObjectPath(head.shards[0].object.sha256); }
};

TEST(StaticHost, NginxServesObjectsAsImmutableAndTheHeadWithAnETag) {
    PublishedTree tree;
    auto origin = tools::testing::NginxProcess::Origin(tree.folder.Path() / "tree", tree.folder.Path() / "origin");
    httplib::Client client(origin->Url());

    const httplib::Result shard = client.Get(tree.ShardPath());
    ASSERT_TRUE(shard) << origin->ErrorLog();
    EXPECT_EQ(shard->status, 200);
    EXPECT_EQ(shard->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    // `object.size` is the size as stored, so the shard must arrive byte for byte as it lies in
    // the tree, still compressed.
    EXPECT_EQ(shard->body.size(), tree.head.shards[0].object.size);

    const httplib::Result head = client.Get("/head.minisig");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->get_header_value("Cache-Control"), "public, max-age=60");
    const std::string etag = head->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    const httplib::Result again = client.Get("/head.minisig", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());

    for (const char* path : {"/objects/00/missing", "/objects/../head.minisig.part", "/.head.minisig.part", "/"}) {
        const httplib::Result missing = client.Get(path);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404) << path;
    }
}

TEST(StaticHost, AnEdgeCacheKeepsObjectsAndRevalidatesTheHead) {
    PublishedTree tree;
    auto origin = tools::testing::NginxProcess::Origin(tree.folder.Path() / "tree", tree.folder.Path() / "origin");
    auto edge = tools::testing::NginxProcess::Edge(origin->Url(), tree.folder.Path() / "edge");
    httplib::Client client(edge->Url());

    // The first request fills the edge's cache and the next two are answered from it.
    for (const char* expected : {"MISS", "HIT", "HIT"}) {
        const httplib::Result shard = client.Get(tree.ShardPath());
        ASSERT_TRUE(shard) << edge->ErrorLog();
        EXPECT_EQ(shard->status, 200);
        EXPECT_EQ(shard->get_header_value("X-Cache-Status"), expected);
        EXPECT_EQ(shard->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    }
    // This first request brings the head into the edge's cache, so the conditional one after it
    // gets its 304 from the edge. In all the edge answers five requests and the origin two: one
    // for the shard, one for the head.
    const httplib::Result head = client.Get("/head.minisig");
    ASSERT_TRUE(head);
    const httplib::Result again = client.Get("/head.minisig", {{"If-None-Match", head->get_header_value("ETag")}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->get_header_value("X-Cache-Status"), "HIT");
    // The origin saw one request for each, however many the edge answered.
    EXPECT_EQ(origin->RequestCount(), 2u);
}

}  // namespace
}  // namespace tools::publish
