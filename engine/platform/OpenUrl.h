#pragma once

#include <string>
#include <vector>

namespace engine {

class Engine;

// Opens a web address with the system browser or the app registered for it. Main thread only.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Throws std::invalid_argument for an address that does not begin with a scheme such as
    // "https:" or that holds control characters, and std::runtime_error when the platform
    // could not hand it on. Success means it was handed on, not that anything opened it.
    virtual void Open(const std::string& url) = 0;

    // The engine's opener: the LinkOpener service when one is attached (tests attach a
    // RecordingLinkOpener), else a DesktopLinkOpener attached on first use.
    static LinkOpener& Of(Engine& engine);
    // Throws std::invalid_argument as Open does.
    static void RequireOpenable(const std::string& url);
};

// Hands the address to SDL_OpenURL, which reports success even where nothing can open it.
class DesktopLinkOpener final : public LinkOpener {
public:
    void Open(const std::string& url) override;
};

// Keeps every address it is asked to open, for tests; refuses the same addresses as the others.
class RecordingLinkOpener final : public LinkOpener {
public:
    void Open(const std::string& url) override;
    std::vector<std::string> urls;

    // Attaches a new recording opener as the engine's LinkOpener service, replacing any other.
    static RecordingLinkOpener& Install(Engine& engine);
};

// Opens `url` through the engine's LinkOpener.
void OpenUrl(Engine& engine, const std::string& url);

}  // namespace engine
