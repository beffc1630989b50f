/*
 * Tracks one shared job per key and cancels it once neither a hold nor a live element wants it.
 * Join and Hold both go through Start, which tells the caller whether a download must be begun;
 * Leave, Unhold and CancelUnwanted all end in CancelIfUnwanted, while Finish and End close a job
 * whose download is over.
 */
#include "app/catalogue/PictureJobs.h"

#include <algorithm>

#include "app/catalogue/StorageFetch.h"
#include "engine/ui/RawImage.h"

PictureJobs::Job::Job() : control(std::make_shared<FetchControl>()) {}

bool PictureJobs::Job::Wanted() const {
    // An asker whose element was destroyed has an empty weak reference and no longer counts.
    return held || std::any_of(askers.begin(), askers.end(), [](const Card& asker) { return bool(asker.cardImg); });
}

bool PictureJobs::Start(const std::string& key) {
    // try_emplace leaves an existing job untouched; a new key gets a null pointer, filled just
    // below.
    auto [job, started] = _jobs.try_emplace(key);
    if (started) {
        job->second = std::make_shared<Job>();
        ++_counts.started;
    }
    return started;
}

bool PictureJobs::Join(const std::string& key, const Card& asker) {
    const bool started = Start(key);
    Job& job = *_jobs.at(key);
    for (const Card& waiting : job.askers)
        if (waiting.cardImg && waiting.cardImg.SameTarget(asker.cardImg)) return started;
    job.askers.push_back(asker);
    return started;
}

bool PictureJobs::Hold(const std::string& key) {
    const bool started = Start(key);
    _jobs.at(key)->held = true;
    return started;
}

void PictureJobs::Unhold(const std::string& key) {
    auto job = _jobs.find(key);
    if (job == _jobs.end()) return;
    job->second->held = false;
    CancelIfUnwanted(job);
}

void PictureJobs::Leave(const engine::ui::RawImage& image) {
    for (auto job = _jobs.begin(); job != _jobs.end();) {
        // Taken beforehand because CancelIfUnwanted may erase this entry, which would invalidate
        // its iterator.
        auto next = std::next(job);
        std::erase_if(job->second->askers, [&](const Card& asker) { return asker.cardImg.Get() == &image; });
        CancelIfUnwanted(job);
        job = next;
    }
}

void PictureJobs::CancelUnwanted() {
    for (auto job = _jobs.begin(); job != _jobs.end();) {
        auto next = std::next(job);
        CancelIfUnwanted(job);
        job = next;
    }
}

void PictureJobs::CancelIfUnwanted(std::map<std::string, std::shared_ptr<Job>>::iterator job) {
    if (job->second->answered || job->second->Wanted()) return;
    // Out of the map first: the fetch may end within Cancel, and a new ask must start afresh.
    std::shared_ptr<Job> cancelled = std::move(job->second);
    _jobs.erase(job);
    ++_counts.cancelled;
    cancelled->control->Cancel();
}

std::shared_ptr<PictureJobs::Job> PictureJobs::Find(const std::string& key) const {
    auto job = _jobs.find(key);
    return job == _jobs.end() ? nullptr : job->second;
}

std::vector<Card> PictureJobs::Finish(const std::string& key, Job& job) {
    // This may drop the map's reference to `job`, so the caller must hold its own shared_ptr for
    // the askers to be still there below.
    End(key, job);
    ++_counts.finished;
    return std::move(job.askers);
}

void PictureJobs::End(const std::string& key, const Job& job) {
    // Compared by identity: a cancelled job that ends late must not remove the new job started
    // under the same key.
    if (auto found = _jobs.find(key); found != _jobs.end() && found->second.get() == &job) _jobs.erase(found);
}

bool PictureJobs::IsLoadingInto(const engine::ui::RawImage& image) const {
    for (const auto& [key, job] : _jobs)
        for (const Card& record : job->askers)
            if (record.cardImg.Get() == &image) return true;
    return false;
}
