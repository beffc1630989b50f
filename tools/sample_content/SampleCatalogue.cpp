/*
 * Holds the fixed table of sample categories and their entries, and hands it out by reference. The
 * generator walks it in order and derives much from an entry's place in its category: the number
 * drawn on the picture, the picture's format and size, and the size of the mod's data. Slugs
 * become folder and file names, while names and descriptions go into the catalogue and the README
 * of each mod archive. Inserting or moving an entry therefore changes the files of the entries
 * after it, not just its own.
 */
#include "tools/sample_content/SampleCatalogue.h"

namespace tools::sample_content {

// The table is built on the first call and lives until the program ends, so references to its
// categories and entries stay valid between calls. Categories are filled in the order name, slug,
// colour, entries, and entries in the order name, description, slug. An entry's three fields are
// all strings, so swapping two still compiles. Adjacent literals join with nothing between them,
// so each piece that ends inside a sentence carries its own trailing space. Some slugs are
// compared literally by the generator: renaming "maps", "creatures", "texture-packs" or
// "sky-islands-survival" silently changes picture or archive sizes.
const std::vector<SampleCategory>& SampleCategories() {
    // Deliberately not in alphabetical order: the app must keep the document's order.
    static const std::vector<SampleCategory> categories = {
        {"Vehicles",
         "vehicles",
         {198, 62, 58, 255},
         {
             {"Rusty Pickup Truck",
              "A battered farm truck with working headlights, a tailgate that drops and room for two chests in the "
              "back. Drives best on dirt roads.",
              "rusty-pickup-truck"},
             {"Arctic Snowmobile X",
              "Glide over snow and ice at twice walking speed. Leaves tracks that fade after a minute and never sinks, "
              "even in the deepest powder drifts.",
              "arctic-snowmobile-x"},
             {"Caf\u00e9 Racer Motorbike",
              "A lean caf\u00e9 racer with a chrome tank and a growling engine. Lean into corners, pop a wheelie with "
              "the jump key and park it anywhere.",
              "cafe-racer-motorbike"},
             {"Cargo Airship Mk II",
              "A slow, steady airship with a cargo hold of 54 slots, a steering wheel on deck and rope ladders that "
              "let friends climb aboard mid-flight.",
              "cargo-airship-mk-ii"},
             {"Desert Dune Buggy",
              "An open-frame buggy with huge tyres for sand and gravel. Its suspension soaks up jumps, and the roll "
              "cage keeps riders safe in a crash.",
              "desert-dune-buggy"},
             {"Harbour Tugboat",
              "A sturdy little tug that tows two boats behind it. Comes with a horn, cabin lights and a bunk bed that "
              "sets your spawn point at sea.",
              "harbour-tugboat"},
             {"Mountain Cable Car",
              "Build stations on two peaks and link them with a cable: the car shuttles between them on its own, "
              "carrying up to four players at once.",
              "mountain-cable-car"},
             {"Retro Steam Train",
              "A full locomotive with a coal tender and two carriages. Lay track with the included rails and watch the "
              "smoke trail follow the engine.",
              "retro-steam-train"},
             {"Police Patrol Car",
              "Flashing lights, a siren you can switch on and off, and doors that open one by one. Handles well in "
              "towns; comes in blue, white and black.",
              "police-patrol-car"},
             {"Skyline Helicopter",
              "A two-seat helicopter with smooth hover controls. Hold jump to climb, sneak to descend, and land softly "
              "on any flat roof or helipad.",
              "skyline-helicopter"},
             {"Forest Logging Truck",
              "Loads logs straight from felled trees and carries a stack of 32. The crane arm swings round with the "
              "pointer and drops them at the mill.",
              "forest-logging-truck"},
             {"\u00d8resund Ferry Boat",
              "A double-decker ferry that carries carts and passengers across lakes and straits, with a caf\u00e9 "
              "deck, lifeboats and a captain's bridge.",
              "oresund-ferry-boat"},
         }},
        {"Maps",
         "maps",
         {41, 121, 186, 255},
         {
             {"Sky Islands Survival",
              "Start on a floating island with one tree and a chest. Bridge your way across thirty islands, each with "
              "its own biome, loot and puzzle.",
              "sky-islands-survival"},
             {"Abandoned Metro City",
              "Explore a flooded underground city with working escalators, hidden maintenance tunnels and a story told "
              "through notes left on the walls.",
              "abandoned-metro-city"},
             {"Pirate Cove Parkour",
              "Forty parkour stages across masts, rooftops and sea stacks. Checkpoints every five jumps, and a "
              "treasure room waiting at the very end.",
              "pirate-cove-parkour"},
             {"Ch\u00e2teau de Lumi\u00e8re",
              "A faithful castle with a grand hall, wine cellars, a hedge maze and formal gardens. Perfect for "
              "role-play and for exploring with friends.",
              "chateau-de-lumiere"},
             {"Frozen Fjord Escape",
              "An escape map in a frozen valley: solve lever puzzles, follow the aurora lights and reach the ship "
              "before the ice closes over the fjord.",
              "frozen-fjord-escape"},
             {"Tiny Town Starter",
              "A cosy village of twelve houses, a market square and farms, ready to move into. A friendly base for a "
              "new survival world with friends.",
              "tiny-town-starter"},
             {"Volcano Race Track",
              "A racing circuit that winds around an active volcano, with lava jumps, shortcuts through caves and a "
              "lap timer built from circuits.",
              "volcano-race-track"},
         }},
        {"Buildings",
         "buildings",
         {214, 120, 30, 255},
         {
             {"Modern Glass Villa",
              "A two-storey villa with glass walls, an infinity pool and a garage. Every room is furnished, and the "
              "lights switch on at dusk by themselves.",
              "modern-glass-villa"},
             {"Medieval Watchtower",
              "A stone tower with a spiral staircase, arrow slits and a beacon fire on top. Place it on a hill to see "
              "raiders coming from far away.",
              "medieval-watchtower"},
             {"Japanese Tea House",
              "A calm tea house with sliding paper doors, a koi pond and a stone lantern path. The cherry trees around "
              "it bloom all year round.",
              "japanese-tea-house"},
             {"Underwater Dome Base",
              "A glass dome on the sea floor with air locks, a kelp farm and a viewing deck. Breathe freely inside and "
              "watch the fish swim past.",
              "underwater-dome-base"},
             {"Treehouse Village",
              "Five treehouses joined by rope bridges high in a jungle canopy, with ladders, lookout platforms and a "
              "zip line back down to the ground.",
              "treehouse-village"},
         }},
        {"Creatures",
         "creatures",
         {36, 150, 86, 255},
         {
             {"Friendly Pet Dragons",
              "Hatch a dragon egg, feed it fish and it grows into a rideable companion. Each of the six colours "
              "breathes a different kind of fire.",
              "friendly-pet-dragons"},
             {"Forest Spirit Foxes",
              "Glowing foxes that appear at night in birch forests. Tame one with berries and it lights your path and "
              "warns you of monsters nearby.",
              "forest-spirit-foxes"},
             {"Giant Sea Turtles",
              "Gentle giant turtles that swim in warm oceans. Ride on their shells between islands, and guard their "
              "nests on the beach from raiders.",
              "giant-sea-turtles"},
             {"Mechanical Golems",
              "Build a golem from iron, copper and a glowing heart. It follows simple orders: guard, follow, farm or "
              "carry items to a chest.",
              "mechanical-golems"},
         }},
        {"Texture Packs",
         "texture-packs",
         {128, 64, 160, 255},
         {
             {"Soft Pastel Textures",
              "Every block redrawn in soft pastel colours at 32\u00d732 pixels. Calm on the eyes for long building "
              "sessions, with matching menu buttons.",
              "soft-pastel-textures"},
             {"Realistic Stone Pack",
              "Detailed stone, brick and ore textures with depth shading. Builds look like real masonry, while blocks "
              "stay easy to tell apart.",
              "realistic-stone-pack"},
             {"Pixel Noir Shaders",
              "A black-and-white look with soft shadows and film grain. Torches and lava stay in colour, so light "
              "sources stand out in the dark.",
              "pixel-noir-shaders"},
             {"\u0420\u0443\u0441\u0441\u043a\u0430\u044f \u0437\u0438\u043c\u0430",
              "\u0421\u043d\u0435\u0436\u043d\u044b\u0435 \u0442\u0435\u043a\u0441\u0442\u0443\u0440\u044b "
              "\u0434\u043b\u044f \u043a\u0430\u0440\u0442 \u0438 \u0434\u0435\u0440\u0435\u0432\u0435\u043d\u044c: "
              "\u0435\u043b\u0438, \u0438\u0437\u0431\u044b \u0438 "
              "\u0437\u0430\u043c\u0451\u0440\u0437\u0448\u0438\u0435 \u0440\u0435\u043a\u0438.",
              "russkaya-zima"},
         }},
        {"Coming Soon", "coming-soon", {110, 120, 125, 255}, {}},
    };
    // The table ends with a category that has no entries, which reaches the catalogue as an empty
    // array and gets no pictures or mods. Names with accents and Cyrillic letters send multi-byte
    // UTF-8 through the text drawing, while their slugs stay ASCII for the paths.
    return categories;
}

}  // namespace tools::sample_content
