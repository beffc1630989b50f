/*
 * Two maps keep what was made, catalogue paths by entry count and pictures by kind name, and a
 * repeated request returns the stored value. The returned references stay valid as more inputs are
 * added, since map elements do not move.
 */
#include "bench/BenchInputs.h"

#include "bench/BenchWorkspace.h"
#include "bench/CatalogueGenerator.h"

#include "app/catalogue/JsonImgStruct.h"

BenchInputs::BenchInputs(BenchWorkspace& workspace) : _workspace(workspace) {}

const std::filesystem::path& BenchInputs::Catalogue(int entries) {
    auto found = _catalogues.find(entries);
    if (found != _catalogues.end()) return found->second;
    const auto path =
        _workspace.NewFolder("catalogue-" + std::to_string(entries)) / JsonImgStruct::Content::LocalFileName;
    BenchWorkspace::WriteFile(path, CatalogueGenerator().Document(entries));
    // Recorded last, so an exception while generating or writing leaves no entry for a missing
    // file.
    return _catalogues.emplace(entries, path).first->second;
}

const std::vector<std::uint8_t>& BenchInputs::Picture(PictureGenerator::Kind kind) {
    auto [slot, added] = _pictures.try_emplace(kind.Name());
    if (added) slot->second = PictureGenerator::Make(kind);
    return slot->second;
}
