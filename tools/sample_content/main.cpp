/*
 * Command line entry point of the sample content generator. It turns the arguments into an output
 * folder and options, makes one generating call and prints the result as a line. Exit code 2 means
 * a bad command line, 1 a failure while generating, and 0 success or help.
 */
#include "tools/sample_content/SampleContent.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    std::filesystem::path out;
    tools::sample_content::SampleOptions options;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its values fails this test and ends in the unknown argument branch.
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--large-category") == 0 && i + 2 < argc) {
            options.large.name = argv[++i];
            char* end = nullptr;
            const long entries = std::strtol(argv[++i], &end, 10);
            // Text such as "12x" leaves end at the "x". An empty number parses as 0 and falls
            // below the minimum, and one too big for a long is clamped by strtol and exceeds the
            // maximum.
            if (options.large.name.empty() || *end != '\0' || entries < 1 || entries > 10000000) {
                std::cerr << "modshelf-sample-content: --large-category wants a name and 1 to 10000000 entries\n";
                return 2;
            }
            options.large.entries = static_cast<int>(entries);
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: modshelf-sample-content --out DIR [--large-category NAME ENTRIES]\n\n"
                         "Writes DIR/storage/ (the storage emulator's root: catalogue/mods.json, pictures/, mods/)\n"
                         "and DIR/install/Resources/ (guide.json, ads/), replacing both folders. Every run\n"
                         "writes the same bytes.\n\n"
                         "--large-category NAME ENTRIES adds a generated category of that many entries right\n"
                         "after the first one (its pictures and mod files are 16 of each, shared in turn).\n";
            return 0;
        } else {
            std::cerr << "modshelf-sample-content: unknown argument '" << argv[i] << "' (see --help)\n";
            return 2;
        }
    }
    // Checked after the loop, so the options may come in any order.
    if (out.empty()) {
        std::cerr << "modshelf-sample-content: --out DIR is required\n";
        return 2;
    }
    try {
        std::cout << tools::sample_content::SampleContent::Generate(out, options).ToLine(out) << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "modshelf-sample-content: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
