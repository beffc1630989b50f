#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "app/catalogue/Card.h"

namespace engine::ui {
class RawImage;
}

// The downloads under way, one job per picture key (its cache path): a record that asks while
// the job runs joins it and is shown the picture with the others, instead of making requests
// of its own. Main thread only.
class PictureJobs {
public:
    // Adds the record to the key's job; true when there was none, so the caller starts it.
    // A record whose element already waits on the job is not added twice.
    bool Join(const std::string& key, const Card& asker);
    // The records waiting on the key's job (or `asker` alone when there is none), the job
    // ended.
    std::vector<Card> Take(const std::string& key, Card asker);
    // Ends the key's job, its records let go.
    void End(const std::string& key) { _jobs.erase(key); }

    bool Contains(const std::string& key) const { return _jobs.contains(key); }
    size_t Size() const { return _jobs.size(); }
    // Whether a record of some job will still be shown through this element.
    bool IsLoadingInto(const engine::ui::RawImage& image) const;

private:
    std::map<std::string, std::vector<Card>> _jobs;
};
