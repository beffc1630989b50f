#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/catalogue/Card.h"

namespace engine::ui {
class RawImage;
}

// Healing after an outage: the records whose picture's download gave up for want of an answer
// (no connection, a stall, a busy or refusing service), by key, to be asked again. A round is
// due the next time a request of the service succeeds (Answered), or firstDelay after the first
// of them failed, doubled up to maxDelay for every round that follows with no answer in between.
// Main thread only.
class PictureHealing {
public:
    double firstDelay = 5.0;
    double maxDelay = 60.0;

    // The key's download gave up for want of an answer at `now`: its records wait.
    void Add(const std::string& key, std::vector<Card> records, std::int64_t now);
    // A request of the service succeeded: a round is due at once, when any record waits.
    void Answered() {
        if (!_failed.empty()) _answered = true;
    }
    // The element's card let it go: nothing is asked again for it.
    void Forget(const engine::ui::RawImage& image);

    bool Due(std::int64_t now) const { return !_failed.empty() && (_answered || now >= DueAt()); }
    // When the next round is due by the backoff alone; never while nothing waits.
    std::int64_t DueAt() const;

    // A round: the waiting records are taken; `answered` says whether the service answered
    // since the last one (the backoff starts over) or the backoff ran out (it doubles).
    struct Round {
        std::vector<Card> records;
        bool answered = false;
    };
    Round TakeRound();
    // Offers a round's records while `offer` runs: a card that finds its element among them
    // claims it (Claim) and asks through its own refresh. Returns the records nobody claimed.
    std::vector<Card> Offer(std::vector<Card> records, const std::function<void()>& offer);
    bool Claim(const engine::ui::RawImage& image);

    size_t Waiting() const;
    bool IsWaiting(const Card& record) const;

private:
    std::map<std::string, std::vector<Card>> _failed;
    // While a round is offered: its records not yet claimed.
    std::vector<Card> _offered;
    bool _answered = false;
    int _rounds = 0;
    // When `_failed` last became non-empty.
    std::int64_t _failedSince = 0;
};
