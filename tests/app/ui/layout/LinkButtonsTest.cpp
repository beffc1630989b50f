/*
 * Follows an address from a link button or the settings tab to the link opener, which here
 * collects what it receives in urls. Addresses are checked on the way: those that fail are logged
 * as errors and do not reach the opener. The tests call the components' methods directly, or click
 * the button once a frame has run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/ConfigurationTab.h"
#include "app/ui/OpenLink.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/platform/OpenUrl.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiSystem.h"

namespace {

using engine::Object;
using engine::ui::Button;
using Urls = std::vector<std::string>;

engine::EngineOptions ManualClock() {
    engine::EngineOptions options;
    options.clock = engine::ClockKind::Manual;
    options.workerThreads = 1;
    return options;
}

class LinkButtonsTest : public testing::Test {
protected:
    engine::Engine engine{ManualClock()};
    std::shared_ptr<engine::LogCapture> log = [this] {
        auto capture = std::make_shared<engine::LogCapture>();
        engine.GetLog().AddSink(capture);
        return capture;
    }();
    engine::ui::UiSystem& ui = engine::ui::UiSystem::Install(engine);
    engine::RecordingLinkOpener& opener = engine::RecordingLinkOpener::Install(engine);
};

TEST_F(LinkButtonsTest, SettingsTabOpensEachPolicyAndClosesItself) {
    Object& tab = engine.CreateObject("Settings");
    auto& settings = tab.AddComponent<ConfigurationTab>();
    settings.privacyPolicyLink = "https://example.org/privacy";
    settings.termsConditionsLink = "https://example.org/terms";

    // The calls come in the opposite order to the assignments above, so the recorded order shows
    // that each button opens its own link.
    settings.TermsUseButton();
    settings.PrivacyPolicyButton();
    EXPECT_EQ(opener.urls, (Urls{"https://example.org/terms", "https://example.org/privacy"}));

    settings.Close();
    EXPECT_FALSE(tab.ActiveSelf());
}

TEST_F(LinkButtonsTest, LinkWithoutButtonGetsOneThatOpensTheLinkOnTap) {
    Object& object = engine.CreateObject("Link");
    auto& link = object.AddComponent<OpenLink>();
    link.SetLink("https://example.org/more");
    engine.StepFrames(1);

    auto buttons = object.GetComponents<Button>();
    ASSERT_EQ(buttons.size(), 1u);
    buttons[0]->Click();
    EXPECT_EQ(opener.urls, Urls{"https://example.org/more"});
}

TEST_F(LinkButtonsTest, LinkKeepsTheSceneButtonAndAddsOneListener) {
    Object& object = engine.CreateObject("Link");
    Button& button = object.AddComponent<Button>();
    std::vector<std::string> calls;
    button.onClick.AddPersistentListener([&] { calls.push_back("scene"); });
    object.AddComponent<OpenLink>().SetLink("mailto:team@example.org");
    engine.StepFrames(1);

    EXPECT_EQ(object.GetComponents<Button>().size(), 1u);
    // One listener is the scene's and the other is OpenLink's, so a single click must both record
    // the call and open the address.
    EXPECT_EQ(button.onClick.ListenerCount(), 2u);
    button.Click();
    EXPECT_EQ(calls, Urls{"scene"});
    EXPECT_EQ(opener.urls, Urls{"mailto:team@example.org"});
}

TEST_F(LinkButtonsTest, AddressesThatAreNotLinksAreRefusedAndLogged) {
    // Handed to a helper program, a value starting with "-" would read as one of its options.
    const std::string refused[] = {"", "example.org/privacy", "-help", "://nothing", "1http://x", "https://a\nb"};
    Object& object = engine.CreateObject("Link");
    auto& link = object.AddComponent<OpenLink>();
    auto& settings = object.AddComponent<ConfigurationTab>();
    // The refused values fail in different ways: nothing at all, no scheme, a leading dash, an
    // empty scheme name, a scheme that begins with a digit, and a line break inside the address.
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        // Cleared for each address, so that the count of 2 below stands for one error from each of
        // the two attempts.
        log->Clear();
        link.SetLink(address);
        EXPECT_NO_THROW(link.Open());
        settings.privacyPolicyLink = address;
        EXPECT_NO_THROW(settings.PrivacyPolicyButton());
        EXPECT_EQ(log->Count(engine::LogLevel::Error), 2u);
    }
    EXPECT_TRUE(opener.urls.empty());

    // The scheme need not be a web one: after a first letter, plus signs, dots and digits are
    // accepted too.
    for (const char* address : {"https://example.org/a?b=c#d", "http://x", "market+web.v2:details"}) {
        link.SetLink(address);
        link.Open();
    }
    EXPECT_EQ(opener.urls.size(), 3u);
}

}  // namespace
