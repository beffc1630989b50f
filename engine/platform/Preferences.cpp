#include "engine/platform/Preferences.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/platform/Paths.h"

namespace engine {

namespace fs = std::filesystem;

Preferences::Preferences(std::string filePath, Log& log) : _path(std::move(filePath)), _log(log) { Load(); }

void Preferences::Load() {
    std::error_code ec;
    if (!fs::exists(_path, ec)) return;
    std::string reason;
    try {
        std::string text = ReadWholeFile(_path);
        auto doc = nlohmann::json::parse(text);
        if (!doc.is_object()) throw std::runtime_error("not a JSON object");
        nlohmann::json strings = doc.value("strings", nlohmann::json::object());
        nlohmann::json floats = doc.value("floats", nlohmann::json::object());
        if (!strings.is_object() || !floats.is_object()) throw std::runtime_error("unexpected shape");
        for (auto& [k, v] : strings.items()) {
            if (!v.is_string()) throw std::runtime_error("value of \"" + k + "\" is not a string");
            _strings[k] = v.get<std::string>();
        }
        for (auto& [k, v] : floats.items()) {
            if (!v.is_number()) throw std::runtime_error("value of \"" + k + "\" is not a number");
            _floats[k] = v.get<double>();
        }
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    _strings.clear();
    _floats.clear();
    std::string aside = _path + ".corrupt";
    fs::rename(_path, aside, ec);
    _log.Error("Preferences file " + _path + " is corrupt (" + reason + "); starting with empty preferences" +
               (ec ? std::string() : "; the old file is kept as " + aside));
}

std::optional<std::string> Preferences::GetString(const std::string& key) const {
    auto it = _strings.find(key);
    if (it == _strings.end()) return std::nullopt;
    return it->second;
}

std::string Preferences::GetString(const std::string& key, const std::string& fallback) const {
    return GetString(key).value_or(fallback);
}

std::optional<double> Preferences::GetFloat(const std::string& key) const {
    auto it = _floats.find(key);
    if (it == _floats.end()) return std::nullopt;
    return it->second;
}

double Preferences::GetFloat(const std::string& key, double fallback) const { return GetFloat(key).value_or(fallback); }

bool Preferences::HasKey(const std::string& key) const { return _strings.contains(key) || _floats.contains(key); }

void Preferences::Save(const std::map<std::string, std::string>& strings, const std::map<std::string, double>& floats) {
    nlohmann::json doc = {{"strings", strings}, {"floats", floats}};
    WriteFileAtomically(_path, doc.dump(1));
}

void Preferences::Update(const std::function<void(std::map<std::string, std::string>&, std::map<std::string, double>&)>& change) {
    // The change is made on copies and kept only once the file holds it.
    auto strings = _strings;
    auto floats = _floats;
    change(strings, floats);
    Save(strings, floats);
    _strings = std::move(strings);
    _floats = std::move(floats);
}

void Preferences::SetString(const std::string& key, const std::string& value) {
    Update([&](auto& strings, auto& floats) {
        strings[key] = value;
        floats.erase(key);
    });
}

void Preferences::SetFloat(const std::string& key, double value) {
    Update([&](auto& strings, auto& floats) {
        floats[key] = value;
        strings.erase(key);
    });
}

void Preferences::DeleteKey(const std::string& key) {
    Update([&](auto& strings, auto& floats) {
        strings.erase(key);
        floats.erase(key);
    });
}

}  // namespace engine
