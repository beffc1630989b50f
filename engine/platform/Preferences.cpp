/*
 * Holds the preferences in two maps, one of strings and one of numbers, and mirrors them to a JSON
 * object with the members "strings" and "floats". The constructor fills the maps from the file,
 * and the getters read only the maps. Both setters go through Update, which builds the new
 * contents on copies and either writes them on the spot or hands them to the attached writer.
 * Whether the maps change before or after the write depends on that choice.
 */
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
    // A missing file is the normal first start: the maps stay empty and nothing is logged.
    if (!fs::exists(_path, ec)) return;
    std::string reason;
    try {
        std::string text = ReadWholeFile(_path);
        auto doc = nlohmann::json::parse(text);
        if (!doc.is_object()) throw std::runtime_error("not a JSON object");
        // A member that is absent counts as an empty object, so {"strings":{"a":"b"}} loads with
        // no numbers.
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
    // Entries read before the bad one are dropped too, so a file is taken whole or not at all.
    _strings.clear();
    _floats.clear();
    std::string aside = _path + ".corrupt";
    // With an error code passed in, a failed rename does not throw; it only leaves the "kept as"
    // part out of the message.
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

DiskWrite Preferences::Update(
    const std::function<void(std::map<std::string, std::string>&, std::map<std::string, double>&)>& change) {
    // The change is made on copies; the text written is the whole of them at this moment, so
    // writes queued one after another leave the file at the last of them.
    auto strings = _strings;
    auto floats = _floats;
    change(strings, floats);
    std::string text = nlohmann::json({{"strings", strings}, {"floats", floats}}).dump(1);
    if (!_writer) {
        // Kept only once the file holds it.
        WriteFileAtomically(_path, text);
        _strings = std::move(strings);
        _floats = std::move(floats);
        return DiskWrite::Completed({});
    }
    // The maps change before the write is queued, so that the next Update copies this change as
    // well. Otherwise two quick setters would queue two texts, and the second would lack the first
    // one's value.
    _strings = std::move(strings);
    _floats = std::move(floats);
    // The job owns its path and text and never touches this object, whose maps may change while
    // the write waits.
    DiskWrite write = _writer->Run([path = _path, text = std::move(text)] { WriteFileAtomically(path, text); });
    // The callback holds the log itself rather than this object, so the log must outlive any
    // pending write.
    Log* log = &_log;
    write.OnDone([log, path = _path](const DiskWriteResult& result) {
        if (!result.ok) log->Error("Preferences not saved to " + path + ": " + result.error);
    });
    return write;
}

DiskWrite Preferences::SetString(const std::string& key, const std::string& value) {
    return Update([&](auto& strings, auto& floats) {
        strings[key] = value;
        // A key lives in one map at a time: setting "volume" to "loud" after 0.5 removes the
        // number, and GetFloat then finds nothing.
        floats.erase(key);
    });
}

DiskWrite Preferences::SetFloat(const std::string& key, double value) {
    return Update([&](auto& strings, auto& floats) {
        floats[key] = value;
        strings.erase(key);
    });
}

}  // namespace engine
