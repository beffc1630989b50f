#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Engine;
class Log;

// What the platform's share sheet is asked to hand over. Members left empty are not set.
struct ShareRequest {
    struct File {
        std::string path;
        std::string mimeType;  // empty: none given
        bool operator==(const File&) const = default;
    };
    std::vector<File> files;
    std::string subject;
    std::string text;
    std::string title;
    std::string targetPackage;

    ShareRequest& AddFile(std::string path, std::string mimeType = {});
    ShareRequest& SetSubject(std::string value);

    bool operator==(const ShareRequest&) const = default;
};

// The platform's native share sheet. Main thread only.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Shows the sheet for `request`. Throws std::invalid_argument for a request without files
    // and std::runtime_error when the platform cannot show it.
    virtual void Show(const ShareRequest& request) = 0;

    // The engine's share sheet: the ShareSheet service when one is attached (tests attach a
    // RecordingShareSheet), else a DesktopShareSheet attached on first use.
    static ShareSheet& Of(Engine& engine);
};

// The desktop has no share sheet: it reveals each shared file to the user by opening the
// folder that holds it in the file manager. It never opens the file itself, which could run it.
class DesktopShareSheet final : public ShareSheet {
public:
    // Opens a URL with the desktop's handler; throws std::runtime_error when it cannot.
    using UrlOpener = std::function<void(const std::string& url)>;

    // ShareSheet::Of passes the engine's LinkOpener; without an opener a DesktopLinkOpener is used.
    explicit DesktopShareSheet(Log& log, UrlOpener opener = {});
    // Throws std::runtime_error when a file does not exist or its folder cannot be opened.
    void Show(const ShareRequest& request) override;

    // "file://" and the absolute folder of `filePath`, percent-encoded, ending in "/".
    static std::string FolderUrlOf(const std::string& filePath);
    // Opens with a DesktopLinkOpener (SDL_OpenURL).
    static UrlOpener DefaultOpener();

private:
    Log& _log;
    UrlOpener _opener;
};

// Keeps every request it is shown, for tests.
class RecordingShareSheet final : public ShareSheet {
public:
    void Show(const ShareRequest& request) override;
    std::vector<ShareRequest> requests;

    // Attaches a new recording sheet as the engine's ShareSheet service, replacing any other.
    static RecordingShareSheet& Install(Engine& engine);
};

}  // namespace engine
