#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/catalogue/SHAKAL.h"

// The pictures a listing asks for before its cards exist (those of its first screen), by key:
// each is held while its download or its cache read runs, and the picture it decoded is kept for the card that
// asks next, until that card takes it or the listing lets the key go. Holding is an ask of its
// own (PictureJobs::Hold): the loader holds or lets go of the key's download as this says.
// Main thread only.
class PicturePrefetch {
public:
    // The listing asks for `keys` now, in order. A key held already stays held, with its
    // picture; for a new one `hold` is asked whether to hold it (it holds the key's download,
    // or the read ahead of its cached file). Returns the keys held before and left out now:
    // their pictures go, and the loader lets their downloads go.
    std::vector<std::string> Replace(const std::vector<std::string>& keys,
                                     const std::function<bool(const std::string&)>& hold);
    // A card asks for the key: the picture decoded for it, which it takes; none when no
    // picture came (yet): the key stays held until its download ends.
    std::optional<SHAKAL::Decoded> Take(const std::string& key);
    // The key's download ended: a picture no card took is kept when the key is held, and the
    // hold goes otherwise (`picture` empty: a card took it, or none came).
    void Landed(const std::string& key, std::optional<SHAKAL::Decoded> picture);

    bool Holds(const std::string& key) const { return _held.contains(key); }
    size_t Size() const { return _held.size(); }

private:
    std::map<std::string, std::optional<SHAKAL::Decoded>> _held;
};
