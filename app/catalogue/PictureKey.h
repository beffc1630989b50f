#pragma once

#include <string>
#include <string_view>

// A picture goes by its path in the storage account, whichever entries show it: one key, one
// cache file and one download however many entries share the picture. The cache file is named
// by a hash of the path, so names cannot collide, cannot reach outside the data folder and
// hold nothing of what the catalogue says.
namespace PictureKey {

// "picture-" + 32 hex digits (the first half of the SHA-256 of the path) + ".png".
std::string CacheFileName(std::string_view imgPath);

// Whether a file name has the form of a cached picture: this one, or the category-and-position
// form of earlier versions ("<category>#<position>[-<hash>].png"), which the clean-up removes.
bool IsCacheFileName(std::string_view name);

}  // namespace PictureKey
