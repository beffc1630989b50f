#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/core/DiskWriter.h"

namespace engine {

class Log;

// String and floating-point values by key, kept in one file of the data folder. Each change is
// written whole (temporary file, flush, rename), so it survives a crash once its write has
// completed. Without a writer the write happens before the setter returns; with one
// (AttachWriter) the setter changes the values at once and queues the write off the main
// thread, in order, and the returned completion tells when it is durable or why it failed.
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

    // Without a writer: throw std::runtime_error when the file cannot be written; the value in
    // memory is then unchanged. With one: never throw; the completion carries the error (and a
    // failed write is logged), the value in memory keeps the change.
    DiskWrite SetString(const std::string& key, const std::string& value);
    DiskWrite SetFloat(const std::string& key, double value);

    // Writes go through `writer` from now on (null: on the spot again).
    void AttachWriter(DiskWriter* writer) { _writer = writer; }

    const std::string& FilePath() const { return _path; }

private:
    void Load();
    DiskWrite Update(
        const std::function<void(std::map<std::string, std::string>&, std::map<std::string, double>&)>& change);
    std::string _path;
    Log& _log;
    std::map<std::string, std::string> _strings;
    std::map<std::string, double> _floats;
    DiskWriter* _writer = nullptr;
};

}  // namespace engine
