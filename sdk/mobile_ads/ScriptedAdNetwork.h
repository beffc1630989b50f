#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/gfx/TextureRef.h"
#include "sdk/mobile_ads/AdNetwork.h"
#include "sdk/mobile_ads/AdTypes.h"
#include "sdk/mobile_ads/Creative.h"

namespace engine {
class Engine;
}

namespace mobile_ads {

// The test double of an ad network: it records every call and answers only when the test says
// so (or at once, with SetAutoAnswer). Its answers reach the ads' handlers at the next frame,
// like those of any network.
class ScriptedAdNetwork final : public AdNetwork {
public:
    enum class Answer { Wait, Fill, Fail };

    struct LoadCall {
        std::shared_ptr<AdObject> ad;
        AdFormat format;
        std::string adUnitId;
        double startedAt;  // game time
        bool answered = false;
    };

    explicit ScriptedAdNetwork(engine::Engine& engine) : _engine(engine) {}

    // What loads started from now on get at once: nothing (the default), an ad, or a no-fill.
    void SetAutoAnswer(Answer answer) { _autoAnswer = answer; }
    void SetIcon(engine::gfx::TextureRef icon) { _icon = std::move(icon); }

    // Every load of that format, oldest first (copies: answered ones no longer hold their ad).
    std::vector<LoadCall> Loads(AdFormat format) const;
    std::size_t LoadCount(AdFormat format) const { return Loads(format).size(); }
    std::size_t PendingCount(AdFormat format) const;
    // Answers the oldest unanswered loads of that format; returns how many were answered.
    std::size_t Fill(AdFormat format, std::size_t count = 1);
    std::size_t Fail(AdFormat format, std::size_t count = 1, std::optional<LoadAdError> error = NoFill());
    static LoadAdError NoFill() { return {ErrorCode::NoFill, "No fill.", "scripted"}; }

    // The ad of the last Show call, and the show events a person would cause.
    std::shared_ptr<FullScreenAd> Showing() const { return _showing; }
    std::size_t ShowCount(AdFormat format) const;
    void EarnReward(Reward reward = {"coins", 10});
    void Close();
    // Whether the back action closes a shown full-screen ad (some ads keep it for a while).
    void SetBackCloses(bool closes) { _backCloses = closes; }
    bool OnBackPressed() override;
    void FailShow(std::string message = "The ad could not be shown.");
    // Reports opening at each show; off, tests report it themselves.
    void SetOpenOnShow(bool open) { _openOnShow = open; }

    void Pay(AdObject& ad, AdValue value);

    std::size_t HideCalls() const { return _hideCalls; }
    // Banner hides and shows and full-screen shows in the order they came: "hide banner",
    // "show banner", "show " + the format's name.
    const std::vector<std::string>& Sequence() const { return _sequence; }
    std::size_t ShowBannerCalls() const { return _showBannerCalls; }
    std::size_t ReleaseCount() const { return _releases; }
    bool Initialized() const { return _initialized; }
    // The icon view last registered for `ad`, or null.
    engine::Object* IconViewOf(const NativeAd& ad) const;

    void Initialize(std::function<void(const InitializationStatus&)> done) override;
    void Load(std::shared_ptr<AdObject> ad, const AdRequest& request) override;
    void Show(std::shared_ptr<FullScreenAd> ad) override;
    void SetBannerHidden(BannerView& banner, bool hidden) override;
    void RegisterIconView(NativeAd& ad, engine::Object& iconView) override;
    void Release(AdObject& ad) override;

private:
    Creative NextCreative();

    engine::Engine& _engine;
    Answer _autoAnswer = Answer::Wait;
    engine::gfx::TextureRef _icon;
    std::vector<LoadCall> _loads;
    std::shared_ptr<FullScreenAd> _showing;
    std::vector<AdFormat> _shows;
    std::vector<std::pair<const NativeAd*, engine::Object*>> _iconViews;
    bool _backCloses = true;
    bool _openOnShow = true;
    bool _initialized = false;
    std::size_t _hideCalls = 0;
    std::size_t _showBannerCalls = 0;
    std::vector<std::string> _sequence;
    std::size_t _releases = 0;
    int _creatives = 0;
};

}  // namespace mobile_ads
