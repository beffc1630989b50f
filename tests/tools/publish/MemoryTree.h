#pragma once

#include "tools/publish/Tree.h"

#include <map>
#include <string>
#include <vector>

namespace tools::publish::testing {

// A tree in memory that records every change, in order, so that a test can replay a
// publication up to any step (as if the publisher had been killed there).
class MemoryTree : public Tree {
public:
    struct Change {
        bool removal = false;
        std::string path;
        Bytes bytes;
    };

    std::map<std::string, Bytes> files;
    std::vector<Change> changes;

    std::optional<Bytes> Read(const std::string& path) override {
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    }
    bool Has(const std::string& path) override { return files.contains(path); }
    void Write(const std::string& path, ByteView bytes) override {
        files[path] = Bytes(bytes.begin(), bytes.end());
        changes.push_back({false, path, files[path]});
    }
    void Remove(const std::string& path) override {
        files.erase(path);
        changes.push_back({true, path, {}});
    }
    std::vector<std::string> List(const std::string& folder) override {
        std::vector<std::string> paths;
        for (const auto& [path, bytes] : files)
            if (path.starts_with(folder + "/")) paths.push_back(path);
        return paths;
    }

    void Put(const std::string& path, std::string_view text) { files[path] = Bytes(text.begin(), text.end()); }
};

}  // namespace tools::publish::testing
