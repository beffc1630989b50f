#pragma once

#include <map>
#include <optional>
#include <string>

namespace engine {

// The app's settings: a flat JSON object read from the config file, where an environment
// variable named for a setting takes precedence over the file.
class Settings {
public:
    Settings() = default;
    // Throws std::runtime_error naming the file and the reason when it cannot be read or is
    // not a JSON object of strings, numbers and booleans.
    static Settings FromFile(const std::string& path);

    // The value of the environment variable `envName` when set, else the file's `key`, else none.
    std::optional<std::string> Get(const std::string& key, const std::string& envName = {}) const;
    std::string Get(const std::string& key, const std::string& envName, const std::string& fallback) const;
    double GetNumber(const std::string& key, const std::string& envName, double fallback) const;
    void Set(const std::string& key, std::string value) { _values[key] = std::move(value); }

private:
    std::map<std::string, std::string> _values;
};

}  // namespace engine
