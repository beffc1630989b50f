#include "engine/platform/Settings.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/platform/Paths.h"

namespace engine {

Settings Settings::FromFile(const std::string& path) {
    Settings settings;
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(ReadWholeFile(path));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("config file " + path + " is not valid JSON: " + e.what());
    }
    if (!doc.is_object()) throw std::runtime_error("config file " + path + " is not a JSON object");
    for (auto& [key, value] : doc.items()) {
        if (value.is_string()) settings._values[key] = value.get<std::string>();
        else if (value.is_number() || value.is_boolean()) settings._values[key] = value.dump();
        else if (!value.is_null())
            throw std::runtime_error("config file " + path + ": setting \"" + key + "\" is not a plain value");
    }
    return settings;
}

std::optional<std::string> Settings::Get(const std::string& key, const std::string& envName) const {
    if (!envName.empty())
        if (const char* env = std::getenv(envName.c_str())) return std::string(env);
    auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second;
}

std::string Settings::Get(const std::string& key, const std::string& envName, const std::string& fallback) const {
    return Get(key, envName).value_or(fallback);
}

double Settings::GetNumber(const std::string& key, const std::string& envName, double fallback) const {
    auto text = Get(key, envName);
    if (!text) return fallback;
    try {
        size_t used = 0;
        double value = std::stod(*text, &used);
        if (used == text->size()) return value;
    } catch (const std::exception&) {
    }
    throw std::runtime_error("setting " + key + " is not a number: " + *text);
}

}  // namespace engine
