/*
 * Keeps the set of keys a listing holds, each with its decoded picture once one has landed.
 * Replace swaps in a new set, Landed fills or ends a hold, and Take hands the picture over and
 * ends the hold.
 */
#include "app/catalogue/PicturePrefetch.h"

std::vector<std::string> PicturePrefetch::Replace(const std::vector<std::string>& keys,
                                                  const std::function<bool(const std::string&)>& hold) {
    std::map<std::string, std::optional<SHAKAL::Decoded>> kept;
    for (const std::string& key : keys) {
        if (auto held = _held.find(key); held != _held.end()) {
            // Moves the whole entry across, picture included, so what remains in `_held`
            // afterwards is exactly what the listing dropped.
            kept.insert(_held.extract(held));
            continue;
        }
        // A key repeated in `keys` is already in `kept`, so `hold` is not asked twice for it.
        if (kept.contains(key) || !hold(key)) continue;
        kept.emplace(key, std::nullopt);
    }
    std::vector<std::string> dropped;
    for (const auto& [key, picture] : _held) dropped.push_back(key);
    _held = std::move(kept);
    return dropped;
}

std::optional<SHAKAL::Decoded> PicturePrefetch::Take(const std::string& key) {
    auto held = _held.find(key);
    if (held == _held.end() || !held->second) return std::nullopt;
    std::optional<SHAKAL::Decoded> picture = std::move(held->second);
    _held.erase(held);
    return picture;
}

void PicturePrefetch::Landed(const std::string& key, std::optional<SHAKAL::Decoded> picture) {
    auto held = _held.find(key);
    if (held == _held.end()) return;
    if (picture)
        held->second = std::move(picture);
    else
        _held.erase(held);
}
