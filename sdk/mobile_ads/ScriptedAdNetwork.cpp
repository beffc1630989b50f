/*
 * Keeps loads in one list in call order. Fill and Fail walk it from the front past answered
 * entries, and Load runs the same two at once when an automatic answer is set. Show remembers a
 * single ad, which EarnReward, Close and FailShow report on. An answered load stays as a record
 * but gives up its ad, so counts cover the whole test.
 */
#include "sdk/mobile_ads/ScriptedAdNetwork.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "sdk/mobile_ads/AdObject.h"
#include "sdk/mobile_ads/FullScreenAd.h"
#include "sdk/mobile_ads/NativeAd.h"

namespace mobile_ads {

std::vector<ScriptedAdNetwork::LoadCall> ScriptedAdNetwork::Loads(AdFormat format) const {
    std::vector<LoadCall> out;
    for (auto& load : _loads)
        if (load.format == format) out.push_back(load);
    return out;
}

std::size_t ScriptedAdNetwork::PendingCount(AdFormat format) const {
    return std::count_if(_loads.begin(), _loads.end(),
                         [&](const LoadCall& l) { return l.format == format && !l.answered; });
}

Creative ScriptedAdNetwork::NextCreative() {
    // One counter serves all formats and is raised first, so the first creative is "scripted-1".
    ++_creatives;
    Creative creative;
    creative.id = "scripted-" + std::to_string(_creatives);
    creative.headline = "Scripted ad " + std::to_string(_creatives);
    creative.body = "An ad the test made.";
    creative.callToAction = "Install";
    creative.icon = _icon;
    return creative;
}

std::size_t ScriptedAdNetwork::Fill(AdFormat format, std::size_t count) {
    std::size_t answered = 0;
    for (auto& load : _loads) {
        // Too few waiting loads is no error: asked for 3 with one waiting, this answers it and
        // returns 1.
        if (answered == count) break;
        if (load.format != format || load.answered) continue;
        load.answered = true;
        // Relies on handlers running at a later frame: a Load made inside this call would grow
        // _loads and leave `load` dangling.
        load.ad->ReportLoaded(NextCreative());
        load.ad.reset();
        ++answered;
    }
    return answered;
}

std::size_t ScriptedAdNetwork::Fail(AdFormat format, std::size_t count, std::optional<LoadAdError> error) {
    std::size_t answered = 0;
    for (auto& load : _loads) {
        if (answered == count) break;
        if (load.format != format || load.answered) continue;
        load.answered = true;
        // Copied rather than moved, since one call may fail several loads with the same error.
        load.ad->ReportFailedToLoad(error);
        load.ad.reset();
        ++answered;
    }
    return answered;
}

std::size_t ScriptedAdNetwork::ShowCount(AdFormat format) const {
    return std::count(_shows.begin(), _shows.end(), format);
}

void ScriptedAdNetwork::EarnReward(Reward reward) {
    if (_showing) _showing->ReportReward(std::move(reward));
}

void ScriptedAdNetwork::Close() {
    if (!_showing) return;
    // Reported before the reset, as this may be the last pointer that keeps the ad alive.
    _showing->ReportClosed();
    _showing.reset();
}

void ScriptedAdNetwork::FailShow(std::string message) {
    if (!_showing) return;
    _showing->ReportFailedToShow(AdError{ErrorCode::InternalError, std::move(message)});
    _showing.reset();
}

void ScriptedAdNetwork::Pay(AdObject& ad, AdValue value) { ad.ReportPaid(std::move(value)); }

engine::Object* ScriptedAdNetwork::IconViewOf(const NativeAd& ad) const {
    // Registering again appends a pair and leaves the old one, so the newest is found by searching
    // from the back.
    for (auto it = _iconViews.rbegin(); it != _iconViews.rend(); ++it)
        if (it->first == &ad) return it->second;
    return nullptr;
}

void ScriptedAdNetwork::Initialize(std::function<void(const InitializationStatus&)> done) {
    _initialized = true;
    done(InitializationStatus{true});
}

void ScriptedAdNetwork::Load(std::shared_ptr<AdObject> ad, const AdRequest&) {
    _loads.push_back(LoadCall{ad, ad->Format(), ad->AdUnitId(), _engine.Time()});
    // The count includes loads that were waiting before the automatic answer was set: with two
    // waiting, a third load gets all three answered.
    if (_autoAnswer == Answer::Fill)
        Fill(ad->Format(), PendingCount(ad->Format()));
    else if (_autoAnswer == Answer::Fail)
        Fail(ad->Format(), PendingCount(ad->Format()));
}

void ScriptedAdNetwork::Show(std::shared_ptr<FullScreenAd> ad) {
    _shows.push_back(ad->Format());
    _sequence.push_back(std::string("show ") + AdFormatName(ad->Format()));
    _showing = std::move(ad);
    if (_openOnShow) _showing->ReportOpening();
}

void ScriptedAdNetwork::SetBannerHidden(BannerView&, bool hidden) {
    ++(hidden ? _hideCalls : _showBannerCalls);
    _sequence.push_back(hidden ? "hide banner" : "show banner");
}

void ScriptedAdNetwork::RegisterIconView(NativeAd& ad, engine::Object& iconView) {
    _iconViews.emplace_back(&ad, &iconView);
}

void ScriptedAdNetwork::Release(AdObject& ad) {
    ++_releases;
    // A released ad's waiting load is closed without a report, so a later Fill or Fail skips it
    // and PendingCount drops.
    for (auto& load : _loads)
        if (!load.answered && load.ad.get() == &ad) {
            load.answered = true;
            load.ad.reset();
        }
}

bool ScriptedAdNetwork::OnBackPressed() {
    if (!_showing) return false;
    // The press counts as used even when the ad stays open.
    if (_backCloses) Close();
    return true;
}

}  // namespace mobile_ads
