/*
 * Checks an address and passes it to the engine's LinkOpener service. OpenUrl finds the service
 * through LinkOpener::Of, which attaches the desktop one if there is none, and calls its Open.
 * Both openers run RequireOpenable first, so a recorded address has met the same conditions as one
 * given to SDL.
 */
#include "engine/platform/OpenUrl.h"

#include <SDL.h>

#include <memory>
#include <stdexcept>

#include "engine/core/Engine.h"

namespace engine {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void LinkOpener::RequireOpenable(const std::string& url) {
    // The bytes are read as unsigned: with a signed char, UTF-8 bytes above 0x7f would be negative
    // and be refused as control characters.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) throw std::invalid_argument("Cannot open an address that holds control characters");
    // The desktop hands the address to a helper program as an argument: without a scheme in
    // front, a value starting with "-" would read as one of its options.
    size_t colon = url.find(':');
    // The test for colon > 0 comes before url[0] is read, so an empty address or one like ":x"
    // fails here.
    bool schemeOk = colon != std::string::npos && colon > 0 && IsAsciiLetter(url[0]);
    for (size_t i = 1; schemeOk && i < colon; ++i) {
        char c = url[i];
        schemeOk = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }
    if (!schemeOk) throw std::invalid_argument("Cannot open \"" + url + "\": it is not an address with a scheme");
}

LinkOpener& LinkOpener::Of(Engine& engine) {
    if (auto* opener = engine.FindService<LinkOpener>()) return *opener;
    return engine.AddService<LinkOpener>(std::make_unique<DesktopLinkOpener>());
}

void DesktopLinkOpener::Open(const std::string& url) {
    RequireOpenable(url);
    if (SDL_OpenURL(url.c_str()) != 0) throw std::runtime_error("Cannot open " + url + ": " + SDL_GetError());
}

void RecordingLinkOpener::Open(const std::string& url) {
    RequireOpenable(url);
    urls.push_back(url);
}

RecordingLinkOpener& RecordingLinkOpener::Install(Engine& engine) {
    auto opener = std::make_unique<RecordingLinkOpener>();
    // The reference is taken before the move. Moving the unique_ptr passes on ownership but leaves
    // the object where it is, so the reference holds as long as the engine keeps the service.
    RecordingLinkOpener& ref = *opener;
    engine.AddService<LinkOpener>(std::move(opener));
    return ref;
}

void OpenUrl(Engine& engine, const std::string& url) { LinkOpener::Of(engine).Open(url); }

}  // namespace engine
