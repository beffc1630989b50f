/*
 * Generates a complete, repeatable set of sample files: a catalogue with pictures and mod archives
 * under storage, and a guide and ad creatives under install/Resources. Generate checks the
 * options, clears the old folders and then runs the writing steps, which share one summary and one
 * text painter. For each entry a picture is drawn, encoded in a format picked by position and
 * written, then its archive is built and its paths are recorded in JSON. Each JSON document is
 * written after the files it refers to. Nothing here depends on the clock or on a random source,
 * so contents follow from the catalogue and the options alone.
 */
#include "tools/sample_content/SampleContent.h"

#include "tools/sample_content/Canvas.h"
#include "tools/sample_content/EtcEncoder.h"
#include "tools/sample_content/ImageEncoding.h"
#include "tools/sample_content/SampleCatalogue.h"
#include "tools/sample_content/TextPainter.h"
#include "tools/sample_content/ZipWriter.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tools::sample_content {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr time_t FixedTime = 1704067200;  // 2024-01-01 00:00:00 UTC

// Picks both the encoder and the file extension. Png and PkmRgba keep alpha; Jpeg and PkmRgb do
// not.
enum class PictureKind : std::uint8_t { Png, Jpeg, PkmRgb, PkmRgba };

// Writes files below one root and adds their sizes to a summary it only refers to. The summary
// must outlive the writer, and two writers may count into the same one.
struct Writer {
    fs::path root;
    SampleSummary& summary;

    // Missing parent folders are created and an existing file is replaced. The byte count grows
    // only after the file has been written and closed without error.
    void Write(const fs::path& relative, const Bytes& bytes) {
        fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the last buffered bytes, so the test must come after it: a full disk may
        // show up only here.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path.string());
        // A fixed time, so that the emulator's revisions and dates are the same every run too.
        const timespec fixed[2] = {{FixedTime, 0}, {FixedTime, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), fixed, 0);
        summary.bytes += bytes.size();
    }

    // Passes the characters on unchanged, with no newline conversion, so text files are
    // byte-identical and counted like the others.
    void Write(const fs::path& relative, const std::string& text) { Write(relative, Bytes(text.begin(), text.end())); }
};

// Moves each channel towards white for a positive percent and towards black for a negative one,
// leaving alpha as it is. With a channel of 198, 25 gives 198 + 57 * 25 / 100 = 212, and -35 gives
// 198 * 65 / 100 = 128. The percent must stay within -100 to 100, or the result leaves the 0 to
// 255 range and wraps in the cast.
Rgba Shade(Rgba colour, int percent) {
    auto channel = [percent](int value) {
        int shaded = percent >= 0 ? value + (255 - value) * percent / 100 : value * (100 + percent) / 100;
        return static_cast<std::uint8_t>(shaded);
    };
    return {channel(colour.r), channel(colour.g), channel(colour.b), colour.a};
}

// Whole pictures a person tells apart at a glance: the category's colour, the entry's
// number large and its name below.
Canvas DrawPicture(TextPainter& text, const SampleCategory& category, std::size_t position, int size) {
    // All measures are fractions of size, so the 256 and 512 pictures share one layout. The canvas
    // is square, and position must be a valid index into category.entries because the name is read
    // from there.
    Canvas canvas(size, size, category.colour);
    canvas.FillGradient(Shade(category.colour, 25), Shade(category.colour, -35));
    canvas.FillCircle(size * 0.5f, size * 0.4f, size * 0.3f, Shade(category.colour, 45));
    // Drawn over the slightly larger light circle, this darker one leaves a light ring 4% of the
    // size wide.
    canvas.FillCircle(size * 0.5f, size * 0.4f, size * 0.26f, Shade(category.colour, -10));

    std::string number = std::to_string(position + 1);
    text.DrawCentred(canvas, number, size * 30 / 100, size / 2, size * 51 / 100, {255, 255, 255, 255});

    const std::string& name = category.entries[position].name;
    int nameSize = size * 8 / 100;
    std::vector<std::string> lines = text.Wrap(name, nameSize, size * 88 / 100);
    // Moves the first baseline up by about half a line step for each extra line, so the block
    // stays centred on the same height. At size 256 nameSize is 20 and the base is 209: one line
    // sits at 209, two at 198 and 220.
    int baseline = size * 82 / 100 - static_cast<int>(lines.size() - 1) * nameSize * 11 / 20;
    for (const std::string& line : lines) {
        text.DrawCentred(canvas, line, nameSize, size / 2, baseline, {255, 255, 255, 255});
        baseline += nameSize * 11 / 10;
    }
    return canvas;
}

// Changes the canvas in place, so that the formats with alpha have something to show: cut corners
// and two round holes, one punched with 0 and one with 110. Positions come from the width alone,
// which suits square canvases.
void MakeSeeThrough(Canvas& canvas) {
    int size = canvas.Width();
    canvas.CutRoundedCorners(size * 0.16f);
    canvas.PunchHole(size * 0.86f, size * 0.14f, size * 0.09f, 0);
    canvas.PunchHole(size * 0.14f, size * 0.14f, size * 0.07f, 110);
}

// Used both for the file written and for the path recorded in the catalogue, so the two agree. The
// two PKM kinds share one extension, and their data type is told apart by the container's header.
std::string Extension(PictureKind kind) {
    switch (kind) {
        case PictureKind::Png:
            return "png";
        case PictureKind::Jpeg:
            return "jpg";
        case PictureKind::PkmRgb:
        case PictureKind::PkmRgba:
            return "pkm";
    }
    return "bin";
}

// For the kinds with alpha the caller's canvas is altered before encoding, so it should not be
// reused as the plain picture afterwards. The background matters to JPEG only. The PKM kinds need
// a width and height that are multiples of 4, which 256 and 512 are.
Bytes EncodePicture(Canvas& canvas, PictureKind kind, Rgba background) {
    switch (kind) {
        case PictureKind::Png:
            MakeSeeThrough(canvas);
            return EncodePng(canvas, PngChannels::Rgba);
        case PictureKind::Jpeg:
            return EncodeJpeg(canvas, 88, background);
        case PictureKind::PkmRgb:
            return EtcEncoder::WrapPkm(EtcEncoder::PkmEtc2Rgb, canvas.Width(), canvas.Height(),
                                       EtcEncoder::EncodeRgb(canvas));
        case PictureKind::PkmRgba:
            MakeSeeThrough(canvas);
            return EtcEncoder::WrapPkm(EtcEncoder::PkmEtc2RgbaEac, canvas.Width(), canvas.Height(),
                                       EtcEncoder::EncodeRgbaEac(canvas));
    }
    throw std::logic_error("unknown picture kind");
}

// Hashes the seed into a 32-bit state with FNV-1a, then steps a xorshift generator and keeps the
// low byte of each state. Unsigned arithmetic wraps the same way everywhere, so a seed gives the
// same bytes on every platform. Such bytes hardly compress, which keeps an archive close to the
// requested size.
std::string PseudoRandomBytes(const std::string& seed, std::size_t size) {
    std::uint32_t state = 2166136261u;
    for (unsigned char c : seed) state = (state ^ c) * 16777619u;
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// Packs a README and a data file named after the slug. The slug also seeds the data, so entries
// get different contents that repeat from run to run. dataSize is the size of the .bin file, not
// of the whole archive.
Bytes MakeModArchive(const SampleCategory& category, const SampleEntry& entry, std::size_t dataSize) {
    ZipWriter zip;
    zip.Add("README.txt", entry.name + "\n" + std::string(entry.name.size(), '=') + "\n\n" + entry.description +
                              "\n\nCategory: " + category.name +
                              "\n\nTo install, open this file with the game, or unzip it and import " + entry.slug +
                              ".bin from the game's settings.\n");
    zip.Add(entry.slug + ".bin", PseudoRandomBytes(entry.slug, dataSize));
    return zip.Finish();
}

// Depends on the position alone, so a path can be worked out again without remembering the kind.
// Position 5 gives 5 % 4 = 1, a JPEG.
PictureKind KindFor(std::size_t position) {
    static constexpr PictureKind Cycle[] = {PictureKind::Png, PictureKind::Jpeg, PictureKind::PkmRgb,
                                            PictureKind::PkmRgba};
    return Cycle[position % 4];
}

// With the present catalogue this makes four pictures of 512: the first of Vehicles, Maps and
// Buildings, and the third of Maps, whose position 2 falls on PkmRgb.
int SizeFor(const SampleCategory& category, std::size_t position) {
    // A few large pictures, in each of the first categories, and one of them ETC-compressed.
    bool large = (position == 0 && category.slug != "creatures" && category.slug != "texture-packs") ||
                 (category.slug == "maps" && position == 2);
    return large ? 512 : 256;
}

// The large category's records: 16 pictures in the formats' cycle and 16 mod files, each shared by
// every 16th entry.
nlohmann::ordered_json LargeEntries(Writer& writer, TextPainter& text, const LargeCategory& large) {
    constexpr int Cycle = 16;
    static const char* const Descriptions[] = {
        "A generated entry of the large category, here to fill a listing far longer than any screen.",
        "Another generated entry: its picture and its mod file are shared with every sixteenth entry.",
        "Generated so that a long listing opens, scrolls and shows its native ad cards as a real one does.",
    };
    // A temporary category that holds only the 16 shared entries, so that DrawPicture and
    // MakeModArchive work for them as for catalogue ones.
    SampleCategory category{large.name, "large", {70, 90, 110, 255}, {}};
    for (int i = 0; i < Cycle; ++i) {
        const std::string name = large.name + " " + std::to_string(i + 1);
        // The entry must be added before the picture is drawn, because DrawPicture looks up its
        // name by position.
        category.entries.push_back({name, Descriptions[i % 3], "large-" + std::to_string(i + 1)});
        const PictureKind kind = KindFor(static_cast<std::size_t>(i));
        Canvas canvas = DrawPicture(text, category, static_cast<std::size_t>(i), 256);
        writer.Write("pictures/large/" + std::to_string(i) + "." + Extension(kind),
                     EncodePicture(canvas, kind, {255, 255, 255, 255}));
        writer.Write("mods/large/" + category.entries.back().slug + ".zip",
                     MakeModArchive(category, category.entries.back(), 4096));
        ++writer.summary.pictures;
    }
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    // Writes records only, no files. Position 17 is named with 18 but has shared = 1, so it points
    // to pictures/large/1.jpg and mods/large/large-2.zip, and that picture shows the number 2. The
    // description follows the full position, here 17 % 3 = 2. The summary thus counts every entry
    // but only 16 pictures.
    for (int position = 0; position < large.entries; ++position) {
        const int shared = position % Cycle;
        entries.push_back({{"-dl", large.name + " " + std::to_string(position + 1)},
                           {"t3o_", Descriptions[position % 3]},
                           {"w9a4g", "pictures/large/" + std::to_string(shared) + "." +
                                         Extension(KindFor(static_cast<std::size_t>(shared)))},
                           {"4mt5", "mods/large/" + category.entries[static_cast<std::size_t>(shared)].slug + ".zip"}});
        ++writer.summary.entries;
    }
    return entries;
}

// Fills storage category by category and builds the catalogue alongside. The ordered JSON type
// keeps members in insertion order, whereas the default one would sort the categories by name.
void WriteStorage(Writer& writer, TextPainter& text, const SampleOptions& options) {
    nlohmann::ordered_json categories = nlohmann::ordered_json::object();
    for (const SampleCategory& category : SampleCategories()) {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (std::size_t position = 0; position < category.entries.size(); ++position) {
            const SampleEntry& entry = category.entries[position];
            PictureKind kind = KindFor(position);
            std::string picturePath =
                "pictures/" + category.slug + "/" + std::to_string(position) + "." + Extension(kind);
            std::string modPath = "mods/" + category.slug + "/" + entry.slug + ".zip";

            Canvas canvas = DrawPicture(text, category, position, SizeFor(category, position));
            writer.Write(picturePath, EncodePicture(canvas, kind, {255, 255, 255, 255}));
            ++writer.summary.pictures;

            // One large mod, so that download progress shows.
            std::size_t dataSize = entry.slug == "sky-islands-survival" ? 2 * 1024 * 1024 : 4096 + 512 * position;
            writer.Write(modPath, MakeModArchive(category, entry, dataSize));

            // The picture and mod paths are the very strings passed to Write, relative to the
            // storage root, so a record cannot drift from its files.
            nlohmann::ordered_json record = {
                {"-dl", entry.name}, {"t3o_", entry.description}, {"w9a4g", picturePath}, {"4mt5", modPath}};
            if (position == 1) record["added"] = "2024-01-01";  // a member the reader must ignore
            entries.push_back(record);
            ++writer.summary.entries;
        }
        categories[category.name] = entries;
        ++writer.summary.categories;
        // The size is 1 only just after the first category, so the large one is inserted once and
        // comes second. Later passes see a size of 3 or more when it was added.
        if (categories.size() == 1 && options.large.entries > 0) {
            categories[options.large.name] = LargeEntries(writer, text, options.large);
            ++writer.summary.categories;
        }
    }
    nlohmann::ordered_json document = {{"elkoh6f", categories}, {"generator", "modshelf-sample-content"}};
    writer.Write(SampleContent::CataloguePath, document.dump(2) + "\n");
}

void WriteGuide(Writer& writer) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object,
    // hence the extra outer braces; the inner list of plain strings becomes an array. A literal
    // without a comma after it joins the next one into the same paragraph.
    nlohmann::ordered_json guide = {
        {"texts_list",
         {
             "How to install mods",
             "Every mod you download is saved as a .zip file in this folder on your device:",
             "",
             "To install a mod, open your file manager, go to that folder and tap the file. When asked which app "
             "should "
             "open it, choose the game: it imports the mod by itself and tells you when it is done.",
             "If the game does not open the file, unzip it first, then start the game, go to Settings, then Import, "
             "and "
             "pick the file that was inside the archive.",
             "Maps show up in your list of worlds, vehicles, buildings and creatures in the creative inventory, and "
             "texture packs under Settings, then Resources. Restart the game if a new mod does not appear.",
         }}};
    writer.Write("Resources/guide.json", guide.dump(2) + "\n");
}

// Draws one 128 x 128 icon per creative and lists them all in creatives.json. The id doubles as
// the icon's file name, so ids must be unique.
void WriteAds(Writer& writer, TextPainter& text) {
    struct Creative {
        const char* id;
        const char* headline;
        const char* body;
        const char* initials;
        Rgba colour;
    };
    const Creative creatives[] = {
        {"house-skin-studio",
         "Skin Studio: draw your own",
         "Paint skins pixel by pixel and share them with friends.",
         "SS",
         {232, 67, 147, 255}},
        {"house-seed-finder",
         "Seed Finder: 500 worlds",
         "Find villages, temples and islands before you even start.",
         "SF",
         {0, 148, 133, 255}},
        {"house-build-ideas",
         "Build Ideas every day",
         "A new house, castle or farm plan each morning, step by step.",
         "BI",
         {244, 162, 20, 255}},
        {"house-server-list",
         "Block Party servers",
         "Join friendly survival and mini-game servers in one tap.",
         "BP",
         {63, 81, 181, 255}},
    };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Creative& creative : creatives) {
        std::string icon = std::string(creative.id) + ".png";
        Canvas canvas(128, 128, creative.colour);
        canvas.FillGradient(Shade(creative.colour, 20), Shade(creative.colour, -25));
        text.DrawCentred(canvas, creative.initials, 56, 64, 84, {255, 255, 255, 255});
        // The corners are cut last, since the gradient and the initials are painted first, and the
        // icon is saved as RGBA to keep them transparent.
        canvas.CutRoundedCorners(24.0f);
        writer.Write(fs::path("Resources/ads") / icon, EncodePng(canvas, PngChannels::Rgba));
        // The icon is stored as a bare file name, relative to the folder that creatives.json is
        // in.
        list.push_back({{"id", creative.id},
                        {"headline", creative.headline},
                        {"body", creative.body},
                        {"call_to_action", "Install"},
                        {"icon", icon}});
        ++writer.summary.creatives;
    }
    writer.Write("Resources/ads/creatives.json", list.dump(2) + "\n");
}

}  // namespace

std::string SampleSummary::ToLine(const fs::path& out) const {
    return "sample content: " + std::to_string(categories) + " categories, " + std::to_string(entries) + " entries, " +
           std::to_string(pictures) + " pictures, " + std::to_string(creatives) + " ad creatives, " +
           std::to_string(bytes) + " bytes in " + out.string();
}

// The name check and the loading of the font come before anything is deleted, so a clash or a
// missing font leaves the earlier output untouched. A failure after that can leave the folders
// partly filled.
SampleSummary SampleContent::Generate(const fs::path& out, const SampleOptions& options) {
    // Categories are keyed by name in the catalogue, so a large category called "Maps" would be
    // overwritten once the loop reached the sample one. With no large entries the name is unused
    // and not checked.
    for (const SampleCategory& category : SampleCategories())
        if (options.large.entries > 0 && category.name == options.large.name)
            throw std::runtime_error("the large category's name '" + options.large.name + "' is a sample category's");
    SampleSummary summary;
    TextPainter text;
    // Removing the folders first keeps files of renamed or dropped entries from lingering; a
    // folder that does not exist is no error.
    fs::remove_all(out / "storage");
    fs::remove_all(out / "install" / "Resources");

    Writer storage{out / "storage", summary};
    WriteStorage(storage, text, options);
    Writer install{out / "install", summary};
    WriteGuide(install);
    WriteAds(install, text);
    return summary;
}

}  // namespace tools::sample_content
