/*
 * Shares files on the desktop by opening the folders that hold them. ShareSheet::Of returns the
 * engine's sheet, attaching a desktop one on first use, and its Show turns each path into a folder
 * URL and hands that to the opener. The recording sheet keeps the requests instead and opens
 * nothing.
 */
#include "engine/platform/ShareSheet.h"

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/platform/OpenUrl.h"

namespace engine {

ShareRequest& ShareRequest::AddFile(std::string path, std::string mimeType) {
    files.push_back({std::move(path), std::move(mimeType)});
    return *this;
}

ShareRequest& ShareRequest::SetSubject(std::string value) {
    subject = std::move(value);
    return *this;
}

ShareSheet& ShareSheet::Of(Engine& engine) {
    if (auto* sheet = engine.FindService<ShareSheet>()) return *sheet;
    // The LinkOpener is looked up on each call, so the lambda needs the engine to outlive the
    // sheet.
    return engine.AddService<ShareSheet>(std::make_unique<DesktopShareSheet>(
        engine.GetLog(), [&engine](const std::string& url) { LinkOpener::Of(engine).Open(url); }));
}

DesktopShareSheet::UrlOpener DesktopShareSheet::DefaultOpener() {
    // Needs no engine, which lets both desktop classes work when they are built without an opener.
    return [](const std::string& url) { DesktopLinkOpener().Open(url); };
}

DesktopShareSheet::DesktopShareSheet(Log& log, UrlOpener opener)
    : _log(log), _opener(opener ? std::move(opener) : DefaultOpener()) {}

std::string DesktopShareSheet::FolderUrlOf(const std::string& filePath) {
    // The path is made absolute first, since a relative one such as "x.txt" has no parent folder
    // of its own. Normalizing resolves ".." by text alone, without following links: "/data/a/../my
    // files/x.txt" gives "/data/my files".
    std::filesystem::path folder = std::filesystem::absolute(filePath).lexically_normal().parent_path();
    std::string text = folder.string();
    // The root folder already ends in a slash, so it does not get a second one.
    if (text.empty() || text.back() != '/') text += '/';
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // Works byte by byte. Unsigned char keeps c >> 4 within 0 to 15, the size of the digit table;
    // a space, 0x20, becomes "%20".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

void DesktopShareSheet::Show(const ShareRequest& request) {
    if (request.files.empty()) throw std::invalid_argument("A share request needs a file");
    std::set<std::string> opened;
    for (const auto& file : request.files) {
        std::error_code ec;
        // Files are taken in order, so a missing one throws after the folders of those before it
        // have been opened.
        if (!std::filesystem::is_regular_file(file.path, ec))
            throw std::runtime_error("Cannot share " + file.path + ": there is no such file");
        std::string url = FolderUrlOf(file.path);
        // insert reports false for a folder already opened in this request: three files in two
        // folders open two windows' worth of URLs, not three.
        if (!opened.insert(url).second) continue;
        _log.Info("Showing the folder of " + file.path);
        _opener(url);
    }
}

void RecordingShareSheet::Show(const ShareRequest& request) {
    // Refuses an empty request as the desktop sheet does, before recording it. Whether the files
    // exist is not checked.
    if (request.files.empty()) throw std::invalid_argument("A share request needs a file");
    requests.push_back(request);
}

RecordingShareSheet& RecordingShareSheet::Install(Engine& engine) {
    auto sheet = std::make_unique<RecordingShareSheet>();
    // Taken before the move empties `sheet`; it stays valid while the engine keeps this service.
    RecordingShareSheet& ref = *sheet;
    engine.AddService<ShareSheet>(std::move(sheet));
    return ref;
}

}  // namespace engine
