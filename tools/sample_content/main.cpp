#include "tools/sample_content/SampleContent.h"

#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: modshelf-sample-content --out DIR\n\n"
                         "Writes DIR/storage/ (the storage emulator's root: catalogue/mods.json, pictures/, mods/)\n"
                         "and DIR/install/Resources/ (guide.json, ads/), replacing both folders. Every run\n"
                         "writes the same bytes.\n";
            return 0;
        } else {
            std::cerr << "modshelf-sample-content: unknown argument '" << argv[i] << "' (see --help)\n";
            return 2;
        }
    }
    if (out.empty()) {
        std::cerr << "modshelf-sample-content: --out DIR is required\n";
        return 2;
    }
    try {
        std::cout << tools::sample_content::SampleContent::Generate(out).ToLine(out) << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "modshelf-sample-content: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
