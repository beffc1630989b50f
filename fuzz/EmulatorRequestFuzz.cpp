// The storage emulator's request parsing, fed one untrusted text in every place it takes one:
// as a "Dropbox-API-Arg" header (JSON parsed without exceptions, then the path resolved in a
// fixture folder that has symbolic links out of it), as a control API body of fault rules, and
// as a --fault command-line rule. Nothing may resolve outside the folder, what the emulator
// writes into headers must be printable ASCII, and rules are refused only by std::invalid_argument.

#include "fuzz/Finding.h"
#include "tools/storage_emulator/FaultTable.h"
#include "tools/storage_emulator/HeaderSafeJson.h"
#include "tools/storage_emulator/StorageRoot.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace tools::storage_emulator;

namespace {

// A storage root beside a file it must never serve, with links that lead in, out, nowhere
// and round in a circle, and names that differ only in case.
class Fixture {
public:
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/modshelf-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) fuzz::Finding("cannot make the fixture folder", pattern);
        _base = pattern;
        const fs::path root = _base / "root";
        Write(_base / "outside.txt", "not to be served");
        Write(root / "QuillJsonFile", "{\"elkoh6f\": {}}");
        Write(root / "Pictures" / "cat.png", "png");
        Write(root / "Pictures" / "CAT.png", "PNG");
        Write(root / "Mods" / "Pack One" / "mod.zip", "zip");
        Write(root / "Mods" / "\xc3\xa9t\xc3\xa9.zip", "utf-8 name");
        fs::create_directories(root / "Empty");
        fs::create_directory_symlink("Pictures", root / "inner");
        fs::create_directory_symlink("..", root / "up");
        fs::create_symlink("../outside.txt", root / "outside");
        fs::create_directory_symlink("/etc", root / "etc");
        fs::create_symlink("loop", root / "loop");
        fs::create_symlink("nowhere", root / "dangling");
        _root.emplace(root);
    }

    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(_base, ignored);
    }

    const StorageRoot& Root() const { return *_root; }

private:
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    fs::path _base;
    std::optional<StorageRoot> _root;
};

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

void CheckHeaderValue(const std::string& value, const char* what) {
    if (!fuzz::IsPrintableAscii(value)) fuzz::Finding(std::string(what) + " is not printable ASCII", value);
}

void CheckResolve(const StorageRoot& root, const std::string& path) {
    StoredFile file;
    if (root.Resolve(path, file) != StorageRoot::Lookup::Found) return;
    const fs::path relative = fs::weakly_canonical(file.file).lexically_relative(root.Path());
    if (relative.empty() || *relative.begin() == "..")
        fuzz::Finding("a path resolved outside the storage root", file.file.string());
    if (AsciiLower(file.pathDisplay) != AsciiLower(path))
        fuzz::Finding("the display path is not the asked path", file.pathDisplay);

    const Download download = root.Read(file);
    CheckHeaderValue(download.resultHeader, "the Dropbox-API-Result header");
    CheckHeaderValue(download.etag, "the ETag");
    const nlohmann::json result = nlohmann::json::parse(download.resultHeader, nullptr, false);
    fuzz::Require(result.is_object() && result.value("path_display", "") == file.pathDisplay &&
                      result.value("size", std::uint64_t{0}) == download.size,
                  "the Dropbox-API-Result header does not describe the file");
}

void CheckRule(const FaultRule& rule) {
    const nlohmann::json written = rule.ToJson();
    try {
        fuzz::Require(FaultRule::FromJson(written).ToJson() == written, "a fault rule reads back as another rule");
    } catch (const std::invalid_argument& error) {
        fuzz::Finding("a fault rule cannot be read back", error.what());
    }
}

void CheckControlBody(const nlohmann::json& body) {
    try {
        if (body.is_array()) {
            for (const auto& item : body) CheckRule(FaultRule::FromJson(item));
        } else {
            CheckRule(FaultRule::FromJson(body));
        }
    } catch (const std::invalid_argument&) {}
}

void CheckCommandLineRule(const std::string& text) {
    try {
        CheckRule(FaultRule::Parse(text));
    } catch (const std::invalid_argument&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const std::string arg(reinterpret_cast<const char*>(data), size);

    const nlohmann::json parsed = nlohmann::json::parse(arg, nullptr, false);
    if (!parsed.is_discarded()) {
        CheckHeaderValue(HeaderSafeJson(parsed), "header-safe JSON");
        if (parsed.is_object() && parsed.contains("path") && parsed["path"].is_string()) {
            const std::string path = parsed["path"].get<std::string>();
            const nlohmann::json readBack = nlohmann::json::parse(HeaderSafeJson(path), nullptr, false);
            fuzz::Require(readBack.is_string() && readBack.get<std::string>() == path,
                          "header-safe JSON of the path reads back as something else");
            if (!path.empty() && path[0] == '/') CheckResolve(fixture.Root(), path);
        }
        CheckControlBody(parsed);
    }
    CheckCommandLineRule(arg);
    return 0;
}
