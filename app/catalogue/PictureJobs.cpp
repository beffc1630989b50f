#include "app/catalogue/PictureJobs.h"

#include "engine/ui/RawImage.h"

bool PictureJobs::Join(const std::string& key, const Card& asker) {
    auto [job, started] = _jobs.try_emplace(key);
    if (!started)
        for (const Card& waiting : job->second)
            if (waiting.cardImg && waiting.cardImg.SameTarget(asker.cardImg)) return false;
    job->second.push_back(asker);
    return started;
}

std::vector<Card> PictureJobs::Take(const std::string& key, Card asker) {
    std::vector<Card> waiting;
    if (auto job = _jobs.find(key); job != _jobs.end()) {
        waiting = std::move(job->second);
        _jobs.erase(job);
    } else {
        waiting.push_back(std::move(asker));
    }
    return waiting;
}

bool PictureJobs::IsLoadingInto(const engine::ui::RawImage& image) const {
    for (const auto& [key, waiting] : _jobs)
        for (const Card& record : waiting)
            if (record.cardImg.Get() == &image) return true;
    return false;
}
