/*
 * Keeps the records of failed downloads by key and hands them back in rounds, timed by an
 * exponential backoff or by a sign that the service answers. Add fills the waiting map, TakeRound
 * empties it and sets the next delay, and Offer lets cards claim their records while its callback
 * runs.
 */
#include "app/catalogue/PictureHealing.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Clock.h"
#include "engine/core/Scheduler.h"
#include "engine/ui/RawImage.h"

void PictureHealing::Add(const std::string& key, std::vector<Card> records, std::int64_t now) {
    if (records.empty()) return;
    // Only the first failure of a batch starts the clock, so later ones cannot push the round
    // back.
    if (_failed.empty()) _failedSince = now;
    auto& waiting = _failed[key];
    for (Card& record : records) waiting.push_back(std::move(record));
}

void PictureHealing::Forget(const engine::ui::RawImage& image) {
    for (auto key = _failed.begin(); key != _failed.end();) {
        std::erase_if(key->second, [&](const Card& record) { return record.cardImg.Get() == &image; });
        key = key->second.empty() ? _failed.erase(key) : std::next(key);
    }
}

std::int64_t PictureHealing::DueAt() const {
    if (_failed.empty()) return engine::Scheduler::NeverDue;
    // With the default delays, rounds 0 to 4 give 5, 10, 20, 40 and 60 seconds, the last cut down
    // from 80.
    const double delay = std::min(maxDelay, firstDelay * std::pow(2.0, _rounds));
    return _failedSince + engine::SecondsToNanos(delay);
}

PictureHealing::Round PictureHealing::TakeRound() {
    Round round;
    round.answered = _answered;
    _answered = false;
    for (auto& [key, records] : _failed)
        for (Card& record : records) round.records.push_back(std::move(record));
    _failed.clear();
    // The cap at 16 keeps the exponent bounded however long the outage lasts.
    _rounds = round.answered ? 0 : std::min(_rounds + 1, 16);
    return round;
}

std::vector<Card> PictureHealing::Offer(std::vector<Card> records, const std::function<void()>& offer) {
    // Held in a member because Claim, called from within `offer`, searches it.
    _offered = std::move(records);
    offer();
    return std::exchange(_offered, {});
}

bool PictureHealing::Claim(const engine::ui::RawImage& image) {
    auto claimed = std::find_if(_offered.begin(), _offered.end(),
                                [&](const Card& record) { return record.cardImg.Get() == &image; });
    if (claimed == _offered.end()) return false;
    _offered.erase(claimed);
    return true;
}

size_t PictureHealing::Waiting() const {
    size_t count = 0;
    for (const auto& [key, records] : _failed) count += records.size();
    return count;
}

bool PictureHealing::IsWaiting(const Card& record) const {
    for (const auto& [key, records] : _failed)
        for (const Card& waiting : records)
            if (waiting.cardImg && waiting.cardImg.SameTarget(record.cardImg)) return true;
    return false;
}
