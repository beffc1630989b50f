/*
 * Runs the sample content generator as a child process and checks what it leaves on disk. One test
 * generates three times in its own folder and compares whole trees byte for byte. The others share
 * one output, made before the first of them runs, and read it without changing it. There the
 * catalogue JSON leads to the pictures and mod files, which are checked in turn.
 */
#include "tests/tools/harness/ChildProcess.h"
#include "tests/tools/harness/TempFolder.h"
#include "tests/tools/sample_content/PictureFiles.h"
#include "tools/sample_content/EtcEncoder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

using namespace tools::testing;
using tools::sample_content::EtcEncoder;
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

struct GeneratorRun {
    int status = -1;
    std::string output;
};

// The generator's stderr goes to the scratch folder and not into out, where it would count as
// generated content.
GeneratorRun Generate(const fs::path& out, const fs::path& scratch) {
    ChildProcess generator({MODSHELF_SAMPLE_CONTENT_BINARY, "--out", out.string()}, scratch / "generator.err");
    GeneratorRun run;
    run.output = generator.ReadAll(std::chrono::seconds(240));
    // A generator that does not end in time gives -1, which no exit status can be, so the callers'
    // check for 0 fails.
    run.status = generator.Wait(std::chrono::seconds(60)).value_or(-1);
    return run;
}

// Keys are paths relative to the root, so trees made in different folders can be compared entry by
// entry.
std::map<std::string, std::vector<std::uint8_t>> Tree(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadBytes(entry.path());
    }
    return files;
}

// One generation shared by the checks of its output.
class SampleContentTest : public ::testing::Test {
protected:
    // Static, because GoogleTest calls it once, before the suite's first test object exists.
    static void SetUpTestSuite() {
        _temp = new TempFolder();
        GeneratorRun run = Generate(_temp->Path() / "out", _temp->Path());
        ASSERT_EQ(run.status, 0) << run.output;
    }

    static void TearDownTestSuite() {
        delete _temp;
        _temp = nullptr;
    }

    static fs::path Out() { return _temp->Path() / "out"; }
    static fs::path Storage() { return Out() / "storage"; }

    // The ordered variant keeps object keys in file order. Plain nlohmann::json would sort them,
    // and the check of the category order would fail.
    static ordered_json ReadJson(const fs::path& file) {
        std::ifstream in(file);
        return ordered_json::parse(in);
    }

    static TempFolder* _temp;
};

TempFolder* SampleContentTest::_temp = nullptr;

// Two runs go into one folder and one into another. The tree of the first folder is therefore the
// second run's result, and comparing it with a clean folder shows that neither old files nor the
// output path affect the content.
TEST(SampleContentGenerator, WritesTheSameBytesEveryRunAndSummarisesInOneLine) {
    TempFolder temp;
    GeneratorRun first = Generate(temp.Path() / "first", temp.Path());
    // A stale file in a folder the generator owns must not survive the second run.
    std::ofstream(temp.Path() / "first/storage/stale.txt") << "old";
    GeneratorRun second = Generate(temp.Path() / "first", temp.Path());
    GeneratorRun other = Generate(temp.Path() / "second", temp.Path());
    for (const GeneratorRun* run : {&first, &second, &other}) {
        ASSERT_EQ(run->status, 0) << run->output;
        EXPECT_EQ(std::count(run->output.begin(), run->output.end(), '\n'), 1) << run->output;
        EXPECT_EQ(run->output.rfind("sample content: ", 0), 0u) << run->output;
    }
    auto a = Tree(temp.Path() / "first");
    auto b = Tree(temp.Path() / "second");
    EXPECT_GT(a.size(), 60u);
    EXPECT_EQ(a.count("storage/stale.txt"), 0u);
    // Equal counts, together with each name of the first tree being found in the second, prove
    // that both hold the same names.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b[name]) << name << " differs between runs";
    }
}

TEST_F(SampleContentTest, CatalogueHasTheDocumentedShapeAndDeliberateOrder) {
    ordered_json document = ReadJson(Storage() / "catalogue/mods.json");
    ASSERT_TRUE(document.is_object());
    const ordered_json& categories = document.at("elkoh6f");
    ASSERT_TRUE(categories.is_object());
    ASSERT_GE(categories.size(), 5u);

    std::vector<std::string> names;
    bool hasTwelve = false;
    bool hasEmpty = false;
    bool hasNonAscii = false;
    std::set<std::string> modFileNames;
    std::size_t entryCount = 0;
    for (const auto& [category, entries] : categories.items()) {
        names.push_back(category);
        ASSERT_TRUE(entries.is_array()) << category;
        hasTwelve |= entries.size() == 12;
        hasEmpty |= entries.empty();
        EXPECT_EQ(category.find_first_of("/\\:*?\"<>|"), std::string::npos)
            << "category names become file names: " << category;
        for (const auto& entry : entries) {
            ++entryCount;
            for (const char* key : {"-dl", "t3o_", "w9a4g", "4mt5"})
                ASSERT_TRUE(entry.contains(key) && entry[key].is_string()) << category << " lacks " << key;
            std::string name = entry["-dl"];
            std::string description = entry["t3o_"];
            // size() counts bytes, so a letter outside ASCII takes two or more of the 26.
            EXPECT_TRUE(name.size() >= 12 && name.size() <= 26) << name;
            EXPECT_TRUE(description.size() >= 100 && description.size() <= 210) << description;
            auto nonAscii = [](const std::string& text) {
                // Where char is signed, bytes from 0x80 up would be negative, and without the
                // unsigned parameter the comparison would not find them.
                return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; });
            };
            hasNonAscii |= nonAscii(name) || nonAscii(description);
            for (const char* key : {"w9a4g", "4mt5"}) {
                std::string path = entry[key];
                SCOPED_TRACE(path);
                // Joining with an absolute path discards the left side, so a leading slash would
                // lead out of the storage folder.
                EXPECT_NE(path.front(), '/');
                // The app puts paths into a header unescaped, so they stay printable ASCII.
                EXPECT_TRUE(std::all_of(path.begin(), path.end(),
                                        [](unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\\'; }));
                EXPECT_TRUE(fs::is_regular_file(Storage() / path));
            }
            std::string modPath = entry["4mt5"];
            // Downloads are named by the last path component, so two entries must not share one.
            EXPECT_TRUE(modFileNames.insert(modPath.substr(modPath.rfind('/') + 1)).second) << modPath;
        }
    }
    EXPECT_TRUE(hasTwelve);
    EXPECT_TRUE(hasEmpty);
    EXPECT_TRUE(hasNonAscii);
    EXPECT_FALSE(std::is_sorted(names.begin(), names.end())) << "categories should not stand in alphabetical order";
    EXPECT_EQ(modFileNames.size(), entryCount);
}

TEST_F(SampleContentTest, PicturesComeInEveryFormatWithCorrectHeaders) {
    // Held as a value, because the document it comes from is a temporary that ends with this
    // statement, while the loops below need a living object.
    ordered_json categories = ReadJson(Storage() / "catalogue/mods.json")["elkoh6f"];
    std::map<std::string, int> kinds;
    bool large = false;
    for (const auto& [category, entries] : categories.items()) {
        for (const auto& entry : entries) {
            std::string path = entry["w9a4g"];
            SCOPED_TRACE(path);
            std::vector<std::uint8_t> bytes = ReadBytes(Storage() / path);
            std::string extension = path.substr(path.rfind('.') + 1);
            int width = 0;
            int height = 0;
            if (extension == "png") {
                auto picture = DecodePng(bytes);
                ASSERT_TRUE(picture);
                width = picture->width;
                height = picture->height;
                bool transparent = false;
                // Alpha is the fourth byte of a pixel: indices 3, 7, 11 and so on. A single 0 is
                // enough.
                for (std::size_t i = 3; i < picture->rgba.size(); i += 4) transparent |= picture->rgba[i] == 0;
                EXPECT_TRUE(transparent) << "PNG pictures have see-through corners";
                ++kinds["png"];
            } else if (extension == "jpg") {
                auto size = JpegSize(bytes);
                ASSERT_TRUE(size);
                std::tie(width, height) = *size;
                ++kinds["jpeg"];
            } else {
                ASSERT_EQ(extension, "pkm");
                // The header must be there before its fixed offsets are read: 6 bytes of magic and
                // version, then type, padded size and source size as five 16-bit values, 16 bytes
                // together.
                ASSERT_GE(bytes.size(), 16u);
                EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "PKM 20");
                int type = BigEndian16(bytes, 6);
                width = BigEndian16(bytes, 8);
                height = BigEndian16(bytes, 10);
                EXPECT_EQ(BigEndian16(bytes, 12), width);
                EXPECT_EQ(BigEndian16(bytes, 14), height);
                ASSERT_TRUE(type == EtcEncoder::PkmEtc2Rgb || type == EtcEncoder::PkmEtc2RgbaEac) << type;
                std::size_t blockBytes = type == EtcEncoder::PkmEtc2Rgb ? 8 : 16;
                // For 256 by 256 there are 64 by 64 blocks: 16 + 4096 * 8 = 32784 bytes for RGB,
                // and 16 + 4096 * 16 = 65552 with alpha.
                EXPECT_EQ(bytes.size(), 16 + static_cast<std::size_t>(width / 4) * (height / 4) * blockBytes);
                if (type == EtcEncoder::PkmEtc2RgbaEac) {
                    // The top-left corner block is cut away: fully transparent.
                    EtcEncoder::Block corner;
                    // Alpha precedes colour in each pair, so the 8 bytes after the header are the
                    // first alpha block, and its entry 0 is the top-left pixel.
                    std::copy_n(bytes.begin() + 16, 8, corner.begin());
                    auto alpha = EtcEncoder::DecodeAlphaBlock(corner);
                    EXPECT_EQ(alpha[0], 0);
                }
                ++kinds[type == EtcEncoder::PkmEtc2Rgb ? "etc2 rgb" : "etc2 rgba"];
            }
            EXPECT_EQ(width, height);
            EXPECT_TRUE(width == 256 || width == 512) << width;
            large |= width == 512;
        }
    }
    // Looking up a kind that was not met inserts 0, so the check fails and prints its name.
    for (const char* kind : {"png", "jpeg", "etc2 rgb", "etc2 rgba"}) EXPECT_GT(kinds[kind], 0) << kind;
    EXPECT_TRUE(large);
}

TEST_F(SampleContentTest, ModFilesAreValidArchivesAndOneIsLarge) {
    const std::string unzip = MODSHELF_UNZIP;
    ASSERT_FALSE(unzip.empty())
        << "unzip was not found when the build was configured; scripts/install-deps.sh installs it";
    std::uintmax_t largest = 0;
    int archives = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Storage() / "mods")) {
        if (!entry.is_regular_file()) continue;
        largest = std::max(largest, entry.file_size());
        ++archives;
        ChildProcess test({unzip, "-tq", entry.path().string()}, _temp->Path() / "unzip.err");
        std::string output = test.ReadAll(std::chrono::seconds(60));
        // Wait gives an optional, and an empty one is not equal to 0, so an unzip that hangs fails
        // here as well.
        EXPECT_EQ(test.Wait(std::chrono::seconds(60)), 0) << entry.path() << ": " << output;
    }
    EXPECT_GT(archives, 20);
    EXPECT_GT(largest, 1'500'000u);
}

TEST_F(SampleContentTest, GuideAndAdCreativesAreComplete) {
    ordered_json guide = ReadJson(Out() / "install/Resources/guide.json");
    const ordered_json& texts = guide.at("texts_list");
    ASSERT_TRUE(texts.is_array());
    ASSERT_GE(texts.size(), 4u);
    EXPECT_FALSE(texts[0].get<std::string>().empty());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ""), 1) << "one paragraph stands for the downloads folder";

    fs::path ads = Out() / "install/Resources/ads";
    ordered_json creatives = ReadJson(ads / "creatives.json");
    ASSERT_TRUE(creatives.is_array());
    ASSERT_EQ(creatives.size(), 4u);
    std::set<std::string> ids;
    for (const auto& creative : creatives) {
        ids.insert(creative.at("id").get<std::string>());
        EXPECT_FALSE(creative.at("headline").get<std::string>().empty());
        // A missing icon file reads as no bytes, which DecodePng turns into none, so the assertion
        // below covers that case too.
        auto icon = DecodePng(ReadBytes(ads / creative.at("icon").get<std::string>()));
        ASSERT_TRUE(icon) << creative["icon"];
        EXPECT_EQ(icon->width, 128);
        EXPECT_EQ(icon->height, 128);
    }
    // The set drops repeats, so 4 ids from 4 creatives means that no two share one.
    EXPECT_EQ(ids.size(), 4u);
}

}  // namespace
