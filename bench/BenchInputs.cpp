#include "bench/BenchInputs.h"

#include "bench/BenchWorkspace.h"
#include "bench/CatalogueGenerator.h"

#include "app/catalogue/JsonImgStruct.h"

BenchInputs::BenchInputs(BenchWorkspace& workspace)
    : _workspace(workspace)
{
}

const std::filesystem::path& BenchInputs::Catalogue(int entries)
{
    auto found = _catalogues.find(entries);
    if (found != _catalogues.end())
        return found->second;
    const auto path = _workspace.NewFolder("catalogue-" + std::to_string(entries)) / JsonImgStruct::Content::LocalFileName;
    BenchWorkspace::WriteFile(path, CatalogueGenerator().Document(entries));
    return _catalogues.emplace(entries, path).first->second;
}
