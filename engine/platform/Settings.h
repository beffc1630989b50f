#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

// What a setting holds, so that a mistake in the config file or the environment is found
// before the app starts instead of turning into a silent default or an endless spinner.
enum class SettingKind : unsigned char {
    Text,
    Number,
    // An http:// or https:// address with a host.
    Url,
    // One of `choices`.
    Choice,
};

// One setting the app understands: its config file key, the environment variable that
// overrides it (may be empty), what it holds and what it means (for --help).
struct KnownSetting {
    std::string key;
    std::string envName;
    SettingKind kind = SettingKind::Text;
    std::string meaning;
    // Numbers only: the accepted range, both ends included, and whether only whole numbers are.
    double min = 0;
    double max = 0;
    bool wholeNumber = false;
    std::vector<std::string> choices;
    // An empty text is allowed and means "off" (a URL left empty, say); otherwise an empty value
    // is a mistake.
    bool emptyAllowed = false;
};

// The app's settings: a flat JSON object read from the config file, where an environment
// variable named for a setting takes precedence over the file.
class Settings {
public:
    Settings() = default;
    // Throws std::runtime_error naming the file and the reason when it cannot be read, is not
    // a JSON object of strings, numbers and booleans, or gives one setting twice.
    static Settings FromFile(const std::string& path);

    // Throws std::invalid_argument naming the first mistake: a file key no known setting names (with
    // the closest known key), a file value of the wrong JSON type, or a value (from the file
    // or the environment) that is empty where that is not allowed, no number in range (a whole
    // one where asked), no http(s) address or no known choice.
    void Validate(std::span<const KnownSetting> known) const;

    // The value of the environment variable `envName` when set, else the file's `key`, else none.
    std::optional<std::string> Get(const std::string& key, const std::string& envName = {}) const;
    std::string Get(const std::string& key, const std::string& envName, const std::string& fallback) const;
    double GetNumber(const std::string& key, const std::string& envName, double fallback) const;
    void Set(const std::string& key, std::string value) { _values[key] = {std::move(value), ValueType::String}; }

    // The known key nearest to `key` by edit distance, ignoring case; empty when `known` is.
    static std::string ClosestKey(const std::string& key, std::span<const KnownSetting> known);
    // True for an http:// or https:// address with a host.
    static bool IsHttpUrl(const std::string& text);

private:
    enum class ValueType : unsigned char { String, Number, Boolean };
    struct Value {
        std::string text;
        ValueType type = ValueType::String;
    };
    std::map<std::string, Value> _values;
    std::string _source = "settings";
};

}  // namespace engine
