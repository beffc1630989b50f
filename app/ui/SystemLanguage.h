#pragma once

#include <string>
#include <utility>

namespace engine {
class Engine;
}

// The device's system language by its English name ("English", "Arabic", "Hebrew", ...), as an
// engine service, so that components read the language the runtime settled on (--language or
// the locale). Set once at start; nothing follows a change while the app runs.
class SystemLanguage {
public:
    explicit SystemLanguage(std::string name) : _name(std::move(name)) {}
    const std::string& Name() const { return _name; }

    // Attaches the service holding `name`, replacing any other.
    static SystemLanguage& Install(engine::Engine& engine, std::string name);
    // The attached service's language; without one, the platform's language is attached first.
    static const std::string& Of(engine::Engine& engine);

private:
    std::string _name;
};
