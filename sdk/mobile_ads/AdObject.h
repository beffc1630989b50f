#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/mobile_ads/AdTypes.h"
#include "sdk/mobile_ads/Creative.h"

namespace engine {
class Engine;
}

namespace mobile_ads {

class AdNetwork;

// One ad object of the SDK: a banner view, an interstitial, a rewarded ad, a native ad loader or
// a native ad. The app holds it through a shared pointer, and so does the network while it
// loads or shows the ad, which is what lets a released ad still report its close.
//
// Networks report through the Report... members, from anywhere on the main thread; every report
// reaches the ad's handlers at the input stage of a later frame, never inside the call that
// caused it.
class AdObject : public std::enable_shared_from_this<AdObject> {
public:
    virtual ~AdObject();
    AdObject(const AdObject&) = delete;
    AdObject& operator=(const AdObject&) = delete;

    engine::Engine& GetEngine() const { return _engine; }
    AdFormat Format() const { return _format; }
    const std::string& AdUnitId() const { return _adUnitId; }

    // Releases what the network holds for this ad. A load still running is abandoned: its
    // loaded or failed-to-load event never comes. An ad on screen still reports its reward,
    // close and paid events to the handlers attached to it.
    void Destroy();
    bool IsDestroyed() const { return _destroyed; }

    void ReportLoaded(Creative creative);
    void ReportFailedToLoad(std::optional<LoadAdError> error);
    void ReportOpening();
    void ReportFailedToShow(AdError error);
    void ReportClosed();
    void ReportReward(Reward reward);
    void ReportPaid(AdValue value);

protected:
    AdObject(engine::Engine& engine, AdFormat format, std::string adUnitId);

    // The network attached to the engine, or null.
    AdNetwork* Network() const;
    // Asks the network for an ad; without a network the load fails on a later frame.
    void StartLoad(const AdRequest& request);

    // On the main thread, when a report is delivered. Loaded and failed-to-load reports of a
    // destroyed ad are dropped before these run.
    virtual void OnLoaded(const Creative& creative) {}
    virtual void OnFailedToLoad(const AdFailedToLoadEventArgs& args) {}
    virtual void OnOpening() {}
    virtual void OnFailedToShow(const AdErrorEventArgs& args) {}
    virtual void OnClosed() {}
    virtual void OnReward(const Reward& reward) {}
    virtual void OnPaid(const AdValueEventArgs& args) {}

private:
    void Post(std::function<void(AdObject&)> deliver, bool dropWhenDestroyed);

    engine::Engine& _engine;
    AdFormat _format;
    std::string _adUnitId;
    bool _destroyed = false;
};

}  // namespace mobile_ads
