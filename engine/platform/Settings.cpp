/*
 * Reads a flat JSON file into a map of texts, each tagged with its JSON type, checks it against a
 * table of known settings, and answers lookups. FromFile judges only the shape of the file; keys
 * and values are judged by Validate, which runs only when called. Environment variables are not
 * stored: Validate and Get read them at each call, so a later change to the environment shows in
 * the next lookup. Both FromFile and Validate stop at the first mistake by throwing.
 */
#include "engine/platform/Settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/platform/Paths.h"

namespace engine {

namespace {

std::string Lower(std::string text) {
    // The character is taken as unsigned because tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Counts the single-character insertions, deletions and replacements that turn one text into the
// other, keeping one row of the table instead of all of it. A swap of neighbours costs two: "port"
// and "prot" are 2 apart.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old cell is saved before it is overwritten, since it is the diagonal neighbour
            // of the next column.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::optional<double> ParseNumber(const std::string& text) {
    try {
        size_t used = 0;
        double value = std::stod(text, &used);
        // The whole text must be used up: for "12px" only 2 of 4 characters are, so there is no
        // number. "inf" and "nan" parse but are refused as not finite; empty or out-of-range text
        // makes stod throw and ends the same way.
        if (used == text.size() && std::isfinite(value)) return value;
    } catch (const std::exception&) {}
    return std::nullopt;
}

std::string Plain(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "\"" : ", \"") + item + "\"";
    return out;
}

// Checks a value of a known kind; `where` names its source for the message.
void CheckValue(const KnownSetting& setting, const std::string& value, const std::string& where) {
    // Comes before the switch so that an allowed empty value passes for every kind, even a number
    // or a choice.
    if (value.empty() && setting.emptyAllowed) return;
    switch (setting.kind) {
        case SettingKind::Text:
            if (value.empty()) throw std::invalid_argument(where + " must not be empty");
            return;
        case SettingKind::Number: {
            auto number = ParseNumber(value);
            if (!number) throw std::invalid_argument(where + " must be a number, not \"" + value + "\"");
            // The range counts only when min is below max, so the default of 0 and 0 means no
            // limits. With 1 to 10, both 1 and 10 pass and 10.5 does not.
            if (setting.min < setting.max && (*number < setting.min || *number > setting.max))
                throw std::invalid_argument(where + " must be a number from " + Plain(setting.min) + " to " +
                                            Plain(setting.max) + ", not " + value);
            if (setting.wholeNumber && *number != std::floor(*number))
                throw std::invalid_argument(where + " must be a whole number, not " + value);
            return;
        }
        case SettingKind::Url:
            if (!Settings::IsHttpUrl(value))
                throw std::invalid_argument(where + " must be an http:// or https:// address, not \"" + value + "\"");
            return;
        case SettingKind::Choice:
            // The match is exact, including case.
            if (std::find(setting.choices.begin(), setting.choices.end(), value) == setting.choices.end())
                throw std::invalid_argument(where + " must be one of " + Joined(setting.choices) + ", not \"" + value +
                                            "\"");
            return;
    }
}

}  // namespace

Settings Settings::FromFile(const std::string& path) {
    Settings settings;
    settings._source = "config file " + path;
    nlohmann::json doc;
    // The reader keeps the last of a key given twice: which one was meant is the file's
    // mistake, and it is told, not guessed.
    std::set<std::string> keys;
    std::string twice;
    auto note = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Depth 1 is the keys of the outermost object; the same key inside nested objects is not
        // counted. Only the first repeated key is remembered, for the message below.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && twice.empty() &&
            !keys.insert(parsed.get<std::string>()).second)
            twice = parsed.get<std::string>();
        // Returning true keeps every parsed element in the document; the callback only watches.
        return true;
    };
    try {
        doc = nlohmann::json::parse(ReadWholeFile(path), note);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("config file " + path + " is not valid JSON: " + e.what());
    }
    if (!twice.empty()) throw std::runtime_error("config file " + path + ": setting \"" + twice + "\" is given twice");
    if (!doc.is_object()) throw std::runtime_error("config file " + path + " is not a JSON object");
    // Numbers and booleans are kept as their JSON text, 5 as "5" and true as "true", with the type
    // beside it for Validate. A null is skipped, as if the key were not in the file.
    for (auto& [key, value] : doc.items()) {
        if (value.is_string())
            settings._values[key] = {value.get<std::string>(), ValueType::String};
        else if (value.is_number())
            settings._values[key] = {value.dump(), ValueType::Number};
        else if (value.is_boolean())
            settings._values[key] = {value.dump(), ValueType::Boolean};
        else if (!value.is_null())
            throw std::runtime_error("config file " + path + ": setting \"" + key + "\" is not a plain value");
    }
    return settings;
}

std::string Settings::ClosestKey(const std::string& key, std::span<const KnownSetting> known) {
    std::string best;
    size_t bestDistance = std::string::npos;
    const std::string lower = Lower(key);
    for (const KnownSetting& setting : known) {
        size_t distance = EditDistance(lower, Lower(setting.key));
        // The strict comparison keeps the earlier entry of the table on a tie, and the huge
        // starting distance lets the first entry always win over none.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = setting.key;
        }
    }
    return best;
}

bool Settings::IsHttpUrl(const std::string& text) {
    std::string rest;
    if (text.rfind("http://", 0) == 0)
        rest = text.substr(7);
    else if (text.rfind("https://", 0) == 0)
        rest = text.substr(8);
    else
        return false;
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (host.empty() || host.front() == ':') return false;
    return std::none_of(host.begin(), host.end(), [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); });
}

// File values are checked even where an environment variable overrides them, so a mistake in the
// file does not stay hidden until the variable is gone.
void Settings::Validate(std::span<const KnownSetting> known) const {
    for (const auto& [key, value] : _values) {
        // Named by a reference of its own: clang 14 cannot capture a structured binding.
        const std::string& name = key;
        auto setting = std::find_if(known.begin(), known.end(), [&](const KnownSetting& s) { return s.key == name; });
        if (setting == known.end()) {
            std::string message = _source + ": unknown setting \"" + key + "\"";
            if (std::string closest = ClosestKey(key, known); !closest.empty())
                message += " (the closest known one is \"" + closest + "\")";
            throw std::invalid_argument(message);
        }
        const std::string where = _source + ": setting \"" + key + "\"";
        bool wantsNumber = setting->kind == SettingKind::Number;
        // The JSON type must fit as well as the text: a number setting given as "5" in quotes is
        // refused, and so is a bare 5 for a text, address or choice. Booleans fit no kind.
        if (value.type == ValueType::Boolean || (value.type == ValueType::Number) != wantsNumber)
            throw std::invalid_argument(where + " must be " + (wantsNumber ? "a number" : "a string") + ", not " +
                                        value.text);
        CheckValue(*setting, value.text, where);
    }
    for (const KnownSetting& setting : known) {
        if (setting.envName.empty()) continue;
        // The environment has no types, so only the text is checked. A variable set to nothing
        // still counts as set and passes only where empty is allowed.
        if (const char* env = std::getenv(setting.envName.c_str())) CheckValue(setting, env, setting.envName);
    }
}

std::optional<std::string> Settings::Get(const std::string& key, const std::string& envName) const {
    if (!envName.empty())
        if (const char* env = std::getenv(envName.c_str())) return std::string(env);
    // Reached only when the variable is not set at all; one set to an empty text has already been
    // returned and hides the file's value.
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second.text;
}

std::string Settings::Get(const std::string& key, const std::string& envName, const std::string& fallback) const {
    return Get(key, envName).value_or(fallback);
}

double Settings::GetNumber(const std::string& key, const std::string& envName, double fallback) const {
    auto text = Get(key, envName);
    // The fallback stands in only for an absent setting. One that is present but not a number
    // throws instead of quietly becoming the fallback.
    if (!text) return fallback;
    if (auto value = ParseNumber(*text)) return *value;
    throw std::runtime_error("setting " + key + " is not a number: " + *text);
}

}  // namespace engine
