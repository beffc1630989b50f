#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace engine {

class Log;

// String and floating-point values by key, kept in one file of the data folder. Every write
// goes to disk before it returns (temporary file, flush, rename), so it survives a crash.
// A corrupt file is reported once and treated as empty; it is moved aside, never overwritten
// before it was reported.
class Preferences {
public:
    Preferences(std::string filePath, Log& log);

    std::optional<std::string> GetString(const std::string& key) const;
    std::string GetString(const std::string& key, const std::string& fallback) const;
    std::optional<double> GetFloat(const std::string& key) const;
    double GetFloat(const std::string& key, double fallback) const;
    bool HasKey(const std::string& key) const;

    // Throw std::runtime_error when the file cannot be written; the value in memory is then
    // unchanged.
    void SetString(const std::string& key, const std::string& value);
    void SetFloat(const std::string& key, double value);
    void DeleteKey(const std::string& key);

    const std::string& FilePath() const { return _path; }

private:
    void Load();
    void Save(const std::map<std::string, std::string>& strings, const std::map<std::string, double>& floats);
    void Update(const std::function<void(std::map<std::string, std::string>&, std::map<std::string, double>&)>& change);
    std::string _path;
    Log& _log;
    std::map<std::string, std::string> _strings;
    std::map<std::string, double> _floats;
};

}  // namespace engine
