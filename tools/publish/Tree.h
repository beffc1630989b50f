#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue_format/Digest.h"

namespace tools::publish {

using catalogue_format::ByteView;
using catalogue_format::Bytes;

// Where files are read from or written to, by paths relative to a root ("objects/ab/ab…").
class Tree {
public:
    virtual ~Tree() = default;
    // None when there is no such file.
    virtual std::optional<Bytes> Read(const std::string& path) = 0;
    virtual bool Has(const std::string& path) = 0;
    // Whole or not at all: a reader never sees a part of the file.
    virtual void Write(const std::string& path, ByteView bytes) = 0;
    virtual void Remove(const std::string& path) = 0;
    // Every file under `folder`, as paths from the root.
    virtual std::vector<std::string> List(const std::string& folder) = 0;
};

// A folder of the local file system. Paths that would leave it are refused.
class FolderTree : public Tree {
public:
    explicit FolderTree(std::filesystem::path root) : _root(std::move(root)) {}
    std::optional<Bytes> Read(const std::string& path) override;
    bool Has(const std::string& path) override;
    // Written to a temporary file in the same folder, flushed, then renamed into place.
    void Write(const std::string& path, ByteView bytes) override;
    void Remove(const std::string& path) override;
    std::vector<std::string> List(const std::string& folder) override;

private:
    std::filesystem::path Resolve(const std::string& path) const;
    std::filesystem::path _root;
};

// Whether `path` stays inside its root: relative, no "." or ".." component, no empty
// component, no backslash or control character.
bool IsSafeRelativePath(std::string_view path);

}  // namespace tools::publish
