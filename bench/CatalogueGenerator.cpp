/*
 * Builds a catalogue as JSON text from fixed word lists and a small pseudo-random generator.
 * Document walks the categories and draws a name and a description for each entry, while paths
 * come from the category, the name and the position. Each draw advances the one shared state, so a
 * second Document call on the same object continues the sequence and gives different text;
 * repeatable output needs a fresh generator with the same seed.
 */
#include "bench/CatalogueGenerator.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace {

const std::vector<const char*> Adjectives = {"Rusty",  "Arctic", "Golden", "Hidden", "Ancient", "Modern",
                                             "Frozen", "Tiny",   "Giant",  "Mystic", "Shadow",  "Crystal",
                                             "Wild",   "Royal",  "Silent", "Neon"};
const std::vector<const char*> Nouns = {"Pickup",  "Castle", "Dragon", "Village", "Airship", "Temple",
                                        "Harbour", "Forest", "Golem",  "Tower",   "Railway", "Garden",
                                        "Bunker",  "Island", "Canyon", "Market"};
const std::vector<const char*> Kinds = {"Pack", "Map", "Mod", "Set", "Kit", "Plus", "Pro", "HD"};

const std::vector<const char*> Sentences = {
    "A battered farm truck with working headlights and room for two chests in the back.",
    "Explore a flooded underground city with working escalators and hidden tunnels.",
    "Hatch an egg, feed it fish and it grows into a rideable companion.",
    "Every block redrawn in soft colours, calm on the eyes for long building sessions.",
    "Build stations on two peaks and link them with a cable car that runs by itself.",
    "Forty parkour stages across masts, rooftops and sea stacks, with checkpoints.",
    "A cosy village of twelve houses, a market square and farms, ready to move into.",
    "Glowing foxes appear at night in birch forests and light your path.",
};
// Text in other scripts, as the real catalogue's translated descriptions carry.
const std::vector<const char*> ForeignSentences = {
    "Ch\u00e2teau de Lumi\u00e8re, caf\u00e9 et jardins \u00e0 la fran\u00e7aise.",
    "\u00d8resund F\u00e4hre mit Caf\u00e9deck und Rettungsbooten \u00fcber die Stra\u00dfe.",
    "\u0417\u0430\u043c\u043e\u043a \u0441 \u0431\u043e\u043b\u044c\u0448\u0438\u043c \u0437\u0430\u043b\u043e\u043c "
    "\u0438 \u0441\u0430\u0434\u043e\u043c.",
    "\u0642\u0644\u0639\u0629 \u0643\u0628\u064a\u0631\u0629 \u0645\u0639 \u062d\u062f\u064a\u0642\u0629 "
    "\u0648\u0645\u062a\u0627\u0647\u0629.",
    "\u65e5\u672c\u306e\u8336\u5ba4\u3068\u9326\u9bc9\u306e\u6c60\u3001\u77f3\u706f\u7c60\u306e\u5c0f\u9053\u3002",
};

const std::vector<const char*> CategoryNames = {"Vehicles",      "Maps",    "Buildings", "Creatures",
                                                "Texture Packs", "Weapons", "Furniture", "Skins"};

// Lowercases letters and digits and turns each run of other characters into one dash, so "Texture
// Packs" becomes "texture-packs". Leading separators vanish, but a trailing one leaves a dash.
std::string Slug(const std::string& text) {
    std::string slug;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!slug.empty() && slug.back() != '-')
            slug += '-';
    }
    return slug;
}

// Pads to six digits: 42 gives "000042". Longer numbers pass through whole, and the size test
// keeps the unsigned subtraction from wrapping.
std::string Padded(int position) {
    std::string digits = std::to_string(position);
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

}  // namespace

// Xorshift can never leave a state of zero, so seed 0 is replaced by 1 and gives the same sequence
// as seed 1.
CatalogueGenerator::CatalogueGenerator(std::uint32_t seed) : _state(seed == 0 ? 1 : seed) {}

std::uint32_t CatalogueGenerator::Next() {
    // xorshift32: the same sequence on every platform, unlike the standard distributions.
    _state ^= _state << 13;
    _state ^= _state >> 17;
    _state ^= _state << 5;
    return _state;
}

// The list must not be empty, since its size is the divisor.
const char* CatalogueGenerator::Pick(const std::vector<const char*>& words) { return words[Next() % words.size()]; }

std::string CatalogueGenerator::Name() {
    return std::string(Pick(Adjectives)) + " " + Pick(Nouns) + " " + Pick(Kinds) + " " + std::to_string(Next() % 100);
}

// Adds whole sentences until the text reaches 180 bytes, so the length varies with the last one
// added. The count is in bytes, so non-ASCII text reaches it with fewer characters.
std::string CatalogueGenerator::Description(bool nonAscii) {
    std::string text;
    if (nonAscii) text = std::string(Pick(ForeignSentences)) + " ";
    while (text.size() < 180) text += std::string(Pick(Sentences)) + " ";
    // Each sentence was added with a space after it, and the last one is removed here.
    text.pop_back();
    return text;
}

// Uses no generator state, so a caller can work out an entry's path without building the document:
// "Maps" and 7 give "Pictures/maps/picture-000007.pkm".
std::string CatalogueGenerator::PicturePath(const std::string& category, int position) {
    return "Pictures/" + Slug(category) + "/picture-" + Padded(position) + ".pkm";
}

std::string CatalogueGenerator::Document(const std::vector<CategorySize>& categories) {
    // The ordered type keeps keys as inserted, where the plain json type would sort them.
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    for (const auto& category : categories) {
        // The reference points into the object and is used only until the next category is added,
        // which may move the storage. A repeated category name would replace its earlier entries.
        auto& entries = all[category.name] = nlohmann::ordered_json::array();
        const std::string slug = Slug(category.name);
        for (int position = 0; position < category.entries; ++position) {
            // Drawn once and kept, because the entry's title and its file path must share the same
            // name.
            const std::string name = Name();
            // The name's slug is cut to 14 characters, so names can collide; the position keeps
            // file names distinct within a category. "Rusty Pickup Pack 42" at position 3 gives
            // "rusty-pickup-p-000003.mcaddon".
            entries.push_back({
                {"t3o_", Description(position % 4 == 3)},
                {"-dl", name},
                {"w9a4g", PicturePath(category.name, position)},
                {"4mt5", "Mods/" + slug + "/" + Slug(name).substr(0, 14) + "-" + Padded(position) + ".mcaddon"},
            });
        }
    }
    nlohmann::ordered_json document = {{"elkoh6f", std::move(all)}};
    return document.dump(2) + "\n";
}

std::string CatalogueGenerator::Document(int total) {
    std::vector<CategorySize> categories;
    const int count = static_cast<int>(CategoryNames.size());
    // The remainder goes to the first categories: a total of 10 gives two entries to the first two
    // and one to the other six. Below eight, the later categories are written as empty arrays.
    for (int i = 0; i < count; ++i)
        categories.push_back({CategoryNames[i], total / count + (i < total % count ? 1 : 0)});
    return Document(categories);
}
