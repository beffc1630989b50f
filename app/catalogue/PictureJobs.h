#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/catalogue/Card.h"

class FetchControl;
namespace engine::ui {
class RawImage;
}

// The downloads under way, one job per picture key (its cache path), each with the cancel
// handle of its fetch. A record that asks while the job runs joins it and is shown the picture
// with the others, instead of making requests of its own. Main thread only.
//
// A job goes on while it has an asker, and the askers are:
// - the record of an element that asked for the picture: a card that came on screen, or the
//   detail screen. It asks until the picture lands, until its element is destroyed, or until
//   its card lets go of the element (Leave): the card's views go back as its cell leaves the
//   region of about a screen around the viewport, as its tab is left, or as the detail screen
//   closes or turns to another entry. A card merely scrolled off screen still asks: it may come
//   back the next moment, and its download half done is not thrown away.
// - a prefetch hold (Hold): a listing asks for the pictures of its first screen before its
//   cards exist, and holds them until that region leaves the viewport's surroundings or the
//   next listing replaces it (Unhold).
// When the last asker leaves before the answer is in hand, the job is cancelled through its
// fetch's control (the request is aborted, or taken out of the queue before it is sent), it
// writes nothing to the cache, and it leaves the map at once: the next ask for the key starts a
// new job. Once the answer is in hand the job is no longer cancelled: the whole file is stored
// for the next ask, and a decoded picture nobody waits for any more is let go.
class PictureJobs {
public:
    struct Job {
        Job();
        std::vector<Card> askers;
        bool held = false;
        // The answer is in hand: leaving no longer cancels.
        bool answered = false;
        std::shared_ptr<FetchControl> control;
        // Whether a hold or an asker's element is still there.
        bool Wanted() const;
    };
    // For the log and the benchmarks: jobs since the start.
    struct Counts {
        size_t started = 0;
        size_t finished = 0;
        size_t cancelled = 0;
    };

    // Adds the record to the key's job; true when there was none, so the caller starts it.
    // A record whose element already waits on the job is not added twice.
    bool Join(const std::string& key, const Card& asker);
    // A prefetch holds the key's job; true when there was none, so the caller starts it.
    bool Hold(const std::string& key);
    // The prefetch's hold on the key's job goes; the job is cancelled when nobody else asks.
    void Unhold(const std::string& key);
    // The element leaves every job it waits on; a job left without an asker is cancelled.
    void Leave(const engine::ui::RawImage& image);
    // Cancels the jobs whose askers all went with their elements.
    void CancelUnwanted();

    // The key's job, or null.
    std::shared_ptr<Job> Find(const std::string& key) const;
    // The answer to `job` is in hand: from now on it is not cancelled.
    static void Answered(Job& job) { job.answered = true; }
    // The records waiting on `job`, which ends: the key is free for a new job.
    std::vector<Card> Finish(const std::string& key, Job& job);
    // Ends `job`, however its download ended, when it is still the key's.
    void End(const std::string& key, const Job& job);

    bool Contains(const std::string& key) const { return _jobs.contains(key); }
    size_t Size() const { return _jobs.size(); }
    const Counts& Totals() const { return _counts; }
    // Whether a record of some job will still be shown through this element.
    bool IsLoadingInto(const engine::ui::RawImage& image) const;

private:
    bool Start(const std::string& key);
    // Cancels the key's job when nothing asks for it any more.
    void CancelIfUnwanted(std::map<std::string, std::shared_ptr<Job>>::iterator job);

    std::map<std::string, std::shared_ptr<Job>> _jobs;
    Counts _counts;
};
