/*
 * Follows one picture and one mod from a published tree to the user, through the picture loader
 * and the detail screen, with host and mirror each served by an nginx. The test overwrites the
 * stored objects while their paths stay, so a body no longer fits the digest in its path. It then
 * starts an app on an empty data folder, loads the picture, downloads the mod and compares the
 * files, the screen and both access logs with what the case expects. The catalogue must be
 * committed first, as the picture and the mod are found through it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/catalogue/Card.h"
#include "app/catalogue/DropboxHelper.h"
#include "app/catalogue/LoadsCardManager.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/PictureKey.h"
#include "app/catalogue/RunCatalogue.h"
#include "app/catalogue/StaticHostDownload.h"
#include "app/catalogue_format/Shard.h"
#include "app/home/CardLoader.h"
#include "app/home/FavoriteManager.h"
#include "app/home/LikeButton.h"
#include "app/item/DownloadsFolder.h"
#include "app/item/ItemScreen.h"
#include "app/scenes/DetailScreens.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/gfx/ImageEncoder.h"
#include "engine/platform/PluginBridge.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/publish/MemoryTree.h"
#include "tests/tools/static_host/NginxProcess.h"
#include "tools/publish/Publisher.h"

namespace fs = std::filesystem;
namespace cf = catalogue_format;
namespace pub = tools::publish;
using modshelf::test::TestRuntime;

namespace {

// A real PNG, since the loader has to decode it: 4 by 4 pixels of 4 bytes make 64 bytes, all 120.
std::string Png() {
    engine::gfx::Image image;
    image.width = image.height = 4;
    image.pixels.assign(4 * 4 * 4, 120);
    auto png = engine::gfx::EncodePng(image);
    return std::string(png.begin(), png.end());
}

// The fixed seed gives the same 307205 bytes on every call, and with them the same digest and
// path.
std::string ModBytes() {
    std::mt19937 random(7);
    std::string bytes(300 * 1024 + 5, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// with a message instead of throwing.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the content but keeps the path, which is how an object comes to differ from the digest
// it is stored under.
void Overwrite(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Longer adds one byte at the end; Flipped keeps the size, so it can be told from the published
// bytes by content alone.
enum class Served { Whole, Longer, Flipped };

std::string ServedAs(const std::string& bytes, Served served) {
    std::string out = bytes;
    if (served == Served::Longer) out += "!";
    // For the mod of 307205 bytes this changes the lowest bit of the byte at 153602.
    if (served == Served::Flipped) out[out.size() / 2] ^= 1;
    return out;
}

// A publisher's tree on a host and on the mirror its head names, each served by nginx, and the
// picture loader and the detail screen of an app that reads it with no storage credentials.
class StaticHostObjectsTest : public ::testing::Test {
protected:
    // The order of these members matters: both nginx folders lie inside this one, and the two
    // paths further down are worked out from png and mod, which must exist by then.
    tools::testing::TempFolder folder;
    cf::SecretKey key = cf::SecretKey::Generate();
    std::unique_ptr<tools::testing::NginxProcess> host =
        tools::testing::NginxProcess::Origin(folder.Path() / "tree", folder.Path() / "host-nginx");
    std::unique_ptr<tools::testing::NginxProcess> mirror =
        tools::testing::NginxProcess::Origin(folder.Path() / "mirror", folder.Path() / "mirror-nginx");
    const std::string png = Png();
    const std::string mod = ModBytes();
    const std::string picturePath = cf::ObjectPath(cf::Digest::Of(png));
    const std::string modPath = cf::ObjectPath(cf::Digest::Of(mod));

    void SetUp() override {
        // Likes and the opened card are static, so they would carry over from one test to the next
        // if not cleared at both ends.
        FavoriteManager::likedMods.clear();
        ItemScreen::openedCard.reset();
        pub::testing::MemoryTree source;
        // The entry names its files by their source paths. Publishing stores them under digest
        // paths, which is why the test looks for picturePath and modPath and not for these.
        source.Put("catalogue/mods.json", R"({"elkoh6f":{"A":[{"-dl":"Castle","t3o_":"A castle",)"
                                          R"("w9a4g":"p/castle.png","4mt5":"m/castle.zip"}]}})");
        source.Put("p/castle.png", png);
        source.Put("m/castle.zip", mod);
        pub::FolderTree out(folder.Path() / "tree");
        pub::PublishOptions options;
        // The mirror's address goes into the signed head, so the mirror has to be running before
        // anything is published. The app gets no mirror in its settings and can learn of it from
        // the head alone.
        options.mirrors = {mirror->Url()};
        options.level = 3;
        options.now = std::time(nullptr);
        pub::Publish(pub::SourceCatalogue::Read(source, "catalogue/mods.json"), source, out, key, options);
        // An exact copy, signed head included, made while both objects are still intact.
        fs::copy(folder.Path() / "tree", folder.Path() / "mirror", fs::copy_options::recursive);
    }
    void TearDown() override {
        ItemScreen::openedCard.reset();
        FavoriteManager::likedMods.clear();
    }

    // An app over a fresh data folder whose catalogue is the host's, committed.
    struct App {
        // Owns the engine whose objects the pointers below lead to, so it has to outlive their
        // use.
        std::unique_ptr<TestRuntime> t;
        LoadsCardManager* loader = nullptr;
        ItemScreen* screen = nullptr;
        CardLoader* card = nullptr;
    };
    App StartApp(const fs::path& data) {
        App app;
        engine::RuntimeOptions runtime;
        runtime.dataDir = data.string();
        app.t = std::make_unique<TestRuntime>(runtime);
        engine::Engine& engine = app.t->Engine();
        engine::RecordingPluginBridge::Install(engine);
        auto& settings = app.t->runtime->GetSettings();
        settings.Set("StaticHost", host->Url());
        settings.Set("StaticHostKey", key.Public().Line());
        bool committed = false;
        // The flag is passed as a pointer parameter and not captured: the lambda object is gone
        // after this statement, while the coroutine keeps its parameters.
        engine.StartTask([](engine::Engine& engine, bool* committed) -> engine::Task<> {
            auto update = UpdateFromStaticHost(engine, *StaticHostSettings::Of(engine), true);
            StaticUpdate done = co_await update;
            *committed = done.outcome == StaticUpdate::Outcome::Committed;
        }(engine, &committed));
        // All that follows reads the run's catalogue, so the commit has to be in before the screen
        // and the card are built.
        EXPECT_TRUE(app.t->RunUntil([&] { return committed; })) << host->ErrorLog();

        engine::Object& main = engine.CreateObject("Main");
        main.AddComponent<MainManager>();
        app.loader = &main.AddComponent<LoadsCardManager>();
        MainManager::MainInstance()->SetPictureLoadManager(app.loader);
        engine::Object& ui = engine.CreateObject("AllUI");
        ui.AddComponent<engine::ui::Canvas>();
        app.screen = &BuildItemScreen(ui);

        // The tapped card, hidden: only its record and its favourite button take part.
        engine::Object& object = engine.CreateObject("Card");
        object.SetActive(false);
        app.card = &object.AddComponent<CardLoader>();
        app.card->loaderPicture.cardCategory = "A";
        // Index 0 of category A is the castle, the one entry published.
        app.card->loaderPicture.cardIndex = 0;
        engine::Object& likeObject = object.CreateChild("Like");
        likeObject.AddComponent<engine::ui::Button>();
        auto& like = likeObject.AddComponent<LikeButton>();
        like.image = &likeObject.AddComponent<engine::ui::Image>();
        like.card = app.card;
        app.card->like = &like;
        engine.StepFrames(2);
        return app;
    }
    std::string AccessLog(const char* nginx) { return ReadFile(folder.Path() / nginx / "access.log"); }
    static std::size_t Count(const std::string& log, const std::string& path) {
        std::size_t count = 0;
        // The search goes on one character after each match, so repeated requests for a path are
        // counted one by one; a path not asked for gives 0.
        for (std::size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) ++count;
        return count;
    }
};

// What the user gets of a picture and a mod that one host or both serve altered: the host's
// body longer than published (a mod's is cut off at its size), the mirror's of the right size
// with one byte changed.
TEST_F(StaticHostObjectsTest, AnAlteredPictureOrModIsTakenFromTheHeadsMirrorOrRefusedAndShownSo) {
    struct Case {
        const char* name;
        Served onHost;
        Served onMirror;
        // What the user should end up with: true when at least one of the two serves the published
        // bytes.
        bool whole;
    };
    const Case cases[] = {
        {"whole on the host", Served::Whole, Served::Whole, true},
        {"altered on the host, whole on the mirror", Served::Longer, Served::Whole, true},
        {"altered on both", Served::Longer, Served::Flipped, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both objects are written anew on both sides for each case, so nothing altered for one
        // case is left in the next.
        for (const auto& [tree, served] : {std::pair{"tree", c.onHost}, std::pair{"mirror", c.onMirror}}) {
            Overwrite(folder.Path() / tree / picturePath, ServedAs(png, served));
            Overwrite(folder.Path() / tree / modPath, ServedAs(mod, served));
        }
        // The logs run on through all cases, so their lengths are noted and just the part after
        // them is read later.
        const std::size_t hostLog = AccessLog("host-nginx").size();
        const std::size_t mirrorLog = AccessLog("mirror-nginx").size();
        // A folder per case, data0 to data2. With a shared one, a picture cached in the first case
        // would hide the refusal in the last.
        const fs::path data = folder.Path() / ("data" + std::to_string(run++));
        App app = StartApp(data);
        engine::Engine& engine = app.t->Engine();
        const JsonImgStruct::MainData entry = RunCatalogue::Of(engine).Current()->AllData->At("A")[0];

        // The picture: shown and cached, or the placeholder with nothing cached.
        engine::Object& holder = engine.CreateObject("Picture");
        Card picture(&holder.AddComponent<engine::ui::RawImage>(), "A", 0, "");
        engine.StartTask(app.loader->LoadPicture(picture));
        // HasPicture turns true for the placeholder as well, so the wait ends in every case;
        // ShowsPlaceholder then tells the two apart.
        ASSERT_TRUE(app.t->RunUntil([&] { return picture.HasPicture(); }));
        EXPECT_EQ(app.loader->ShowsPlaceholder(*picture.cardImg), !c.whole);
        const fs::path cached = data / PictureKey::CacheFileName(std::string(*entry.ImgPath));
        // A refused picture must leave no cache file, or a later load could show the altered bytes
        // without asking the host.
        EXPECT_EQ(fs::exists(cached), c.whole);
        if (c.whole) EXPECT_EQ(ReadFile(cached), png);

        // The host's and the mirror's access logs since `from`.
        auto askedSince = [this](std::pair<std::size_t, std::size_t> from) {
            // nginx appends to its logs, so cutting off the earlier length leaves just the new
            // lines.
            return std::pair{AccessLog("host-nginx").substr(from.first), AccessLog("mirror-nginx").substr(from.second)};
        };
        const auto pictureAsked = askedSince({hostLog, mirrorLog});
        const std::pair<std::size_t, std::size_t> afterPicture{AccessLog("host-nginx").size(),
                                                               AccessLog("mirror-nginx").size()};

        // The mod: in the downloads folder with its record, or a reason on the detail screen.
        ItemScreen::openedCard = app.card->loaderPicture;
        app.screen->Init(entry, app.card->loaderPicture, app.card);
        ASSERT_TRUE(app.t->RunUntil([&] { return app.screen->itemScreenTitle->GetText() == "Castle"; }));
        engine.RunFor(0.5);
        app.screen->downloadButton->Click();
        // Either outcome ends the wait, so a wrong one fails at the checks below and not by timing
        // out. The log belongs to this case's runtime, so a message from an earlier case cannot
        // end it early.
        ASSERT_TRUE(app.t->RunUntil([&] {
            return app.t->capture->Contains("Mod downloaded!") || app.t->capture->Contains("Download failed");
        }));
        const auto modAsked = askedSince(afterPicture);
        const std::vector<DownloadsFolder::Mod> listed = DownloadsFolder::List(engine, RunCatalogue::Of(engine).Current().get());
        const engine::ui::Text& progress = *app.screen->downloadProgressText.Get();
        if (c.whole) {
            // An ASSERT because the next lines read listed[0], which does not exist in an empty
            // list.
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].fileName, "castle.zip");
            EXPECT_EQ(ReadFile(listed[0].path), mod);
            EXPECT_TRUE(DownloadsFolder::IsDownloaded(engine, entry));
            EXPECT_TRUE(fs::exists(ItemScreen::ResultHeaderPath(listed[0].path)));
        } else {
            EXPECT_TRUE(listed.empty());
            // Checks for the folder itself, so a partly written file under another name would be
            // noticed too, which the list of mods might pass over.
            EXPECT_FALSE(fs::exists(data / "Downloads")) << "nothing of the refused file stays";
            EXPECT_TRUE(progress.GetObject().ActiveSelf());
            EXPECT_EQ(progress.GetText(), "Download failed: the file came damaged or altered");
            EXPECT_TRUE(app.t->capture->Contains("was refused: SHA-256"));
        }
        // Each object is asked of the host once, and of the head's mirror once when the host
        // sent it wrong: a wrong body is not asked for again and again.
        for (const auto& [object, asked] : {std::pair{picturePath, &pictureAsked}, std::pair{modPath, &modAsked}}) {
            EXPECT_EQ(Count(asked->first, object), 1u) << asked->first;
            // The first case gives 1 request to the host and 0 to the mirror; the other two give 1
            // and 1. In the last the mirror's body is refused as well, and still neither side is
            // asked a second time.
            EXPECT_EQ(Count(asked->second, object), c.onHost == Served::Whole ? 0u : 1u) << asked->second;
        }
        // The static host's integrity is its objects' digests: no storage header is missed.
        EXPECT_FALSE(app.t->capture->Contains("Dropbox-API-Result"));
        EXPECT_FALSE(app.t->capture->Contains("content hash"));
        EXPECT_FALSE(DropboxHelper::HasToken());
    }
}

}  // namespace
