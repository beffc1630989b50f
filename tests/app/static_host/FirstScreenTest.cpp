#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/JsonDropBoxDownload.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue_format/Head.h"
#include "app/home/CardLoader.h"
#include "app/home/CategoryButtonObj.h"
#include "app/home/FavoriteManager.h"
#include "app/home/HomeScreenManager.h"
#include "app/home/SearchScreen.h"
#include "app/scenes/LoadingScene.h"
#include "app/scenes/MainScene.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/Paths.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/publish/Fixture.h"
#include "tools/publish/Publisher.h"

namespace fs = std::filesystem;
namespace cf = catalogue_format;
namespace pub = tools::publish;
using modshelf::test::TestRuntime;
using pub::testing::Entry;

namespace {

// A published tree over HTTP on loopback, any of whose files can be held back until the test
// lets it go, as a slow link would hold a large shard.
class HoldingHost {
public:
    explicit HoldingHost(fs::path tree) : _tree(std::move(tree)) {
        _server.Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.matches[1];
            {
                std::unique_lock lock(_mutex);
                ++_asked[path];
                _released.wait_for(lock, std::chrono::duration<double>(modshelf::test::kWatchdogSeconds),
                                   [&] { return !_held.contains(path); });
            }
            std::ifstream in(_tree / path, std::ios::binary);
            if (!in) {
                response.status = 404;
                return;
            }
            response.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "application/octet-stream");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~HoldingHost() {
        {
            std::lock_guard lock(_mutex);
            _held.clear();
        }
        _released.notify_all();
        _server.stop();
        _thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    void Hold(const std::string& path) {
        std::lock_guard lock(_mutex);
        _held.insert(path);
    }
    void Release(const std::string& path) {
        {
            std::lock_guard lock(_mutex);
            _held.erase(path);
        }
        _released.notify_all();
    }
    bool Asked(const std::string& path) { return TimesAsked(path) > 0; }
    int TimesAsked(const std::string& path) {
        std::lock_guard lock(_mutex);
        auto it = _asked.find(path);
        return it == _asked.end() ? 0 : it->second;
    }

private:
    fs::path _tree;
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _released;
    std::set<std::string> _held;
    std::map<std::string, int> _asked;
};

// The main scene as the app builds it, cold (nothing on the device), against a static host.
class FirstScreenTest : public ::testing::Test {
protected:
    cf::SecretKey key = cf::SecretKey::Generate();
    std::unique_ptr<TestRuntime> t = std::make_unique<TestRuntime>(NoDrawing());
    fs::path tree = t->folders.root / "tree";
    cf::Head head;
    std::unique_ptr<HoldingHost> host;

    static engine::RuntimeOptions NoDrawing() {
        engine::RuntimeOptions options;
        options.noGraphics = true;
        return options;
    }
    void SetUp() override {
        setenv("MODSHELF_ADS_NETWORK", "none", 1);
        DropboxHelper::ResetForTests();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        HomeScreenManager::CurrentOpenCategory().reset();
        FavoriteManager::likedMods.clear();
        // The open tab, then two more of three entries each.
        const std::string catalogue = "{\"elkoh6f\":{\"Open\":[" + Entry("o1") + "," + Entry("o2") + "],\"Later\":[" +
                                      Entry("l1") + "," + Entry("l2") + "," + Entry("l3") + "],\"Last\":[" + Entry("z1") +
                                      "," + Entry("z2") + "," + Entry("z3") + "]}}";
        pub::testing::MemoryTree source = pub::testing::SourceWith(catalogue);
        pub::FolderTree out(tree);
        pub::PublishOptions options;
        options.level = 3;
        options.now = std::time(nullptr);
        head = pub::Publish(pub::SourceCatalogue::Read(source, "catalogue/mods.json"), source, out, key, options).head;
        host = std::make_unique<HoldingHost>(tree);
    }
    void TearDown() override {
        t->runtime.reset();
        host.reset();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        HomeScreenManager::CurrentOpenCategory().reset();
    }

    engine::Engine& Engine() { return t->Engine(); }
    RunCatalogue& Catalogue() { return RunCatalogue::Of(Engine()); }
    std::string ShardOf(const std::string& category) { return cf::ObjectPath(head.Find(category)->object.sha256); }
    fs::path CommittedHead() { return t->folders.data / "static" / cf::HeadFileName; }

    void Start() {
        auto& settings = t->runtime->GetSettings();
        settings.Set("StaticHost", host->Url());
        settings.Set("StaticHostKey", key.Public().Line());
        Engine().AddScene(MainSceneIndex, "Main", BuildMainScene);
        Engine().LoadScene(MainSceneIndex);
        ASSERT_TRUE(t->RunUntil([&] { return Home() && Home()->HasStarted() && ShowsNames(); }))
            << LogText();
    }
    // The app started again over the same data folder.
    void Restart() {
        engine::RuntimeOptions options = NoDrawing();
        options.manualClock = true;
        options.headless = true;
        options.dataDir = t->folders.data.string();
        options.installDir = t->folders.install.string();
        t->runtime.reset();
        JsonDropBoxDownload::gotJsonEvent().RemoveAllListeners();
        HomeScreenManager::CurrentOpenCategory().reset();
        t->runtime = std::make_unique<engine::Runtime>(options);
        t->runtime->GetEngine().GetLog().AddSink(t->capture);
        Start();
    }
    HomeScreenManager* Home() {
        MainManager* main = MainManager::MainInstance();
        return main ? main->HomeManager() : nullptr;
    }
    std::vector<CategoryButtonObj*> Tabs() {
        std::vector<CategoryButtonObj*> tabs;
        for (engine::Object* child : Home()->categoriesContent->Children())
            if (auto* tab = child->GetComponent<CategoryButtonObj>()) tabs.push_back(tab);
        return tabs;
    }
    void Tap(const std::string& name) {
        for (CategoryButtonObj* tab : Tabs())
            if (tab->_categoryName == name) return tab->OpenThisCategoryButton();
        FAIL() << "no tab " << name;
    }
    std::vector<std::string> CardNames() {
        std::vector<std::string> names;
        if (!Home()) return names;
        for (auto& card : Home()->instantiatedCards)
            if (card) names.push_back(card->loaderPicture.nameString);
        return names;
    }
    // The open tab's cards show their names (at their first refresh).
    bool ShowsNames() {
        const std::vector<std::string> names = CardNames();
        return !names.empty() && std::find(names.begin(), names.end(), "") == names.end();
    }
    bool Shown(const engine::Weak<engine::Object>& object) { return object && object->ActiveInHierarchy(); }
    bool Loading() { return Shown(Home()->tabLoadingSpinner); }
    bool SaysFailed() {
        return Home()->tabFailureText && Home()->tabFailureText->GetObject().ActiveInHierarchy() &&
               Home()->tabRetryButton->GetObject().ActiveInHierarchy();
    }
    bool Logged(const std::string& text) {
        for (const auto& entry : t->capture->Entries())
            if (entry.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::string LogText() {
        std::string text;
        for (const auto& entry : t->capture->Entries()) text += entry.text.substr(0, 300) + "\n";
        return text;
    }
};

// The first screen needs the head and the open tab's shard: it shows while the host holds the
// others back; a later category that fills in leaves the open tab's cards alone, and a tab
// tapped before its shard came shows that it loads and then fills in.
TEST_F(FirstScreenTest, ShowsBeforeTheOtherShardsWhichFillTheirTabsAsTheyCome) {
    host->Hold(ShardOf("Later"));
    host->Hold(ShardOf("Last"));
    Start();

    std::vector<std::string> tabs;
    for (CategoryButtonObj* tab : Tabs()) tabs.push_back(tab->_catLabel->GetText());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Favorites", "Open", "Later", "Last"}));
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"o1", "o2"}));
    EXPECT_EQ(Catalogue().StateOf("Later"), RunCatalogue::CategoryState::Loading);
    EXPECT_EQ(Catalogue().EntryCountOf("Later"), 3u);
    EXPECT_FALSE(fs::exists(CommittedHead())) << "the head is committed only once every shard is in";

    // The open tab keeps its very cards when another category is filled in. A category a
    // reader needs is fetched before the others.
    std::vector<engine::Weak<CardLoader>> openCards = Home()->instantiatedCards;
    Catalogue().Need("Last");
    ASSERT_TRUE(t->RunUntil([&] { return host->Asked(ShardOf("Last")); })) << LogText();
    EXPECT_FALSE(host->Asked(ShardOf("Later")));
    host->Release(ShardOf("Last"));
    ASSERT_TRUE(t->RunUntil([&] { return Catalogue().StateOf("Last") == RunCatalogue::CategoryState::Ready; }));
    for (auto& card : openCards) EXPECT_TRUE(card) << "the open tab was rebuilt";
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"o1", "o2"}));

    Tap("Later");
    EXPECT_TRUE(Loading());
    EXPECT_TRUE(CardNames().empty());
    ASSERT_TRUE(t->RunUntil([&] { return host->Asked(ShardOf("Later")); })) << LogText();
    host->Release(ShardOf("Later"));
    ASSERT_TRUE(t->RunUntil([&] { return CardNames().size() == 3 && ShowsNames(); })) << LogText();
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"l1", "l2", "l3"}));
    EXPECT_FALSE(Loading());
    ASSERT_TRUE(t->RunUntil([&] { return fs::exists(CommittedHead()); }));
    EXPECT_TRUE(Catalogue().Complete());
}

// A later shard that cannot be had: its tab says so and offers Retry, the other tabs work, and
// the head is not committed (the next start fetches only what is missing); Retry fills it in.
TEST_F(FirstScreenTest, ALaterShardThatFailsSaysSoOnItsTabAndRetryFillsItIn) {
    const fs::path shard = tree / ShardOf("Later");
    fs::rename(shard, shard.string() + ".away");
    Start();
    ASSERT_TRUE(t->RunUntil([&] { return Catalogue().StateOf("Later") == RunCatalogue::CategoryState::Failed; }))
        << LogText();

    Tap("Later");
    EXPECT_TRUE(SaysFailed());
    EXPECT_FALSE(Loading());
    EXPECT_EQ(Home()->tabFailureText->GetText(), HomeScreenManager::TabFailedText);
    Tap("Last");
    ASSERT_TRUE(t->RunUntil([&] { return CardNames().size() == 3; }));
    EXPECT_FALSE(SaysFailed());
    EXPECT_FALSE(fs::exists(CommittedHead()));

    fs::rename(shard.string() + ".away", shard);
    Tap("Later");
    ASSERT_TRUE(SaysFailed());
    Home()->tabRetryButton->onClick.Invoke();
    EXPECT_TRUE(Loading());
    ASSERT_TRUE(t->RunUntil([&] { return CardNames().size() == 3 && ShowsNames(); })) << LogText();
    EXPECT_EQ(CardNames().front(), "l1");
    EXPECT_FALSE(SaysFailed());
    ASSERT_TRUE(t->RunUntil([&] { return fs::exists(CommittedHead()); }));
}

// A run that ends after its first screen but before every shard is in (a kill, or the user
// leaving) commits nothing: the next start is a first start again, its catalogue all of the new
// head, and it fetches only the shards the device does not hold yet.
TEST_F(FirstScreenTest, ARunEndedBeforeTheCommitLeavesNoCatalogueAndTheNextFetchesOnlyWhatIsMissing) {
    host->Hold(ShardOf("Later"));
    Start();
    Catalogue().Need("Last");
    ASSERT_TRUE(t->RunUntil([&] { return Catalogue().StateOf("Last") == RunCatalogue::CategoryState::Ready; }));
    ASSERT_TRUE(t->RunUntil([&] { return host->Asked(ShardOf("Later")); }));
    EXPECT_FALSE(fs::exists(CommittedHead()));
    EXPECT_FALSE(fs::exists(t->folders.data / "QuillJsonFile"));

    // A kept shard altered on the device in between is not read: it is fetched again.
    const fs::path kept = t->folders.data / "static/shards" / head.Find("Last")->content.sha256.Hex();
    std::string bytes = engine::ReadWholeFile(kept.string());
    bytes[bytes.find("z2")] = 'y';
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << bytes;

    host->Release(ShardOf("Later"));
    Restart();
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"o1", "o2"}));
    ASSERT_TRUE(t->RunUntil([&] { return fs::exists(CommittedHead()); })) << LogText();
    EXPECT_EQ(host->TimesAsked(ShardOf("Open")), 1);
    EXPECT_EQ(host->TimesAsked(ShardOf("Later")), 2);
    EXPECT_EQ(host->TimesAsked(ShardOf("Last")), 2);
    Catalogue().NeedAll();
    ASSERT_TRUE(t->RunUntil([&] { return Catalogue().Complete(); }));
    EXPECT_EQ(Catalogue().Current()->AllData->At("Later").size(), 3u);
    EXPECT_EQ(Catalogue().Current()->AllData->At("Last")[1].Name, "z2");
}

// The favourites and the search reach every category: while one is still to come the
// favourites tab waits for it, and the search finds what is in and runs again as it comes.
TEST_F(FirstScreenTest, TheFavouritesAndTheSearchMissNoEntryOfACategoryStillToCome) {
    FavoriteManager::likedMods.emplace_back(1, std::string("Later"), 2, false);
    host->Hold(ShardOf("Later"));
    Start();
    Tap("Favorites");
    EXPECT_TRUE(Loading());
    EXPECT_TRUE(CardNames().empty());

    auto* search = Engine().Find("AllUI/SearchBar")->GetComponent<SearchScreen>();
    search->Open();
    search->field->SetText("o1");
    ASSERT_TRUE(t->RunUntil([&] { return search->Results().size() == 1; })) << LogText();
    search->field->SetText("l2");
    EXPECT_TRUE(search->Results().empty());
    ASSERT_TRUE(t->RunUntil([&] { return host->Asked(ShardOf("Later")); }));
    host->Release(ShardOf("Later"));
    ASSERT_TRUE(t->RunUntil([&] { return search->Results().size() == 1; })) << LogText();

    search->Close();
    ASSERT_TRUE(t->RunUntil([&] { return ShowsNames(); }));
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"l2"}));
    EXPECT_FALSE(Loading());
}

}  // namespace
