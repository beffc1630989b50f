/*
 * Runs the components that adapt a screen to the device language inside a real engine and reads
 * the resulting text sizes, alignment and scroll position back from the UI objects. A test adds
 * the component under test, fills in its public fields and only then steps a frame, after which it
 * checks the outcome. Language names have to match exactly, letter case included. The scroll test
 * reuses one view for all its languages, so it must undo each case before it builds the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/L2ScrollSideFixer.h"
#include "app/ui/LinksLocalizationsAlign.h"
#include "app/ui/SystemLanguage.h"
#include "app/ui/TextSizeFixer.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSystem.h"

namespace {

using engine::Object;
using engine::ui::HorizontalAlignment;
using engine::ui::Text;
using engine::ui::VerticalAlignment;

// Game time advances by the frames a test steps and not by the wall clock, so the results do not
// depend on how fast the machine runs.
engine::EngineOptions ManualClock() {
    engine::EngineOptions options;
    options.clock = engine::ClockKind::Manual;
    options.workerThreads = 1;
    return options;
}

class LanguageFixersTest : public testing::Test {
protected:
    engine::Engine engine{ManualClock()};
    std::shared_ptr<engine::LogCapture> log = [this] {
        auto capture = std::make_shared<engine::LogCapture>();
        engine.GetLog().AddSink(capture);
        return capture;
    }();
    engine::ui::UiSystem& ui = engine::ui::UiSystem::Install(engine);
    Object& canvas = [this]() -> Object& {
        Object& o = engine.CreateObject("Canvas");
        o.AddComponent<engine::ui::Canvas>();
        return o;
    }();
};

// min and max are the range expected after one frame, so 12 to 30 means that the fixer left the
// label's range alone.
struct SizeCase {
    const char* name;
    const char* language;
    std::vector<LanguageSizes> table;
    float min, max;
};

TEST_F(LanguageFixersTest, TextSizeFixerAppliesTheRowsOfTheDeviceLanguageOnly) {
    // The scene gives the label the range 12 to 30 with auto-size off.
    const SizeCase cases[] = {
        {"NoRowForTheLanguage", "English", {{"French", 8, 20}}, 12, 30},
        {"EmptyTable", "English", {}, 12, 30},
        {"MatchingRow", "French", {{"English", 5, 6}, {"French", 8, 20}}, 8, 20},
        {"LaterRowWins", "Arabic", {{"Arabic", 8, 20}, {"Hebrew", 1, 2}, {"Arabic", 14, 18}}, 14, 18},
        {"LetterCaseCounts", "Arabic", {{"arabic", 8, 20}, {"ARABIC", 9, 9}}, 12, 30},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemLanguage::Install(engine, c.language);
        Object& label = canvas.CreateChild(c.name);
        Text& text = label.AddComponent<Text>();
        text.SetAutoSizeRange(12, 30);
        auto& fixer = label.AddComponent<TextSizeFixer>();
        fixer.languageSizesPP = c.table;
        EXPECT_EQ(fixer.toFixTexttRef.Get(), &text) << "the label is found when the object is created";

        // The table was filled in after AddComponent had returned, so it has to be applied in this
        // frame. In LaterRowWins both Arabic rows match, and the range ends as 14 to 18 from the
        // last, not 8 to 20 from the first.
        engine.StepFrames(1);

        EXPECT_FLOAT_EQ(text.MinSize(), c.min);
        EXPECT_FLOAT_EQ(text.MaxSize(), c.max);
        EXPECT_FALSE(text.AutoSize()) << "the auto-size switch stays as the scene set it";
    }
    EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

TEST_F(LanguageFixersTest, TextSizeFixerFollowsTheRuntimeLanguageNotTheLocale) {
    SystemLanguage::Install(engine, "Hebrew");
    Object& label = canvas.CreateChild("Label");
    Text& text = label.AddComponent<Text>();
    label.AddComponent<TextSizeFixer>().languageSizesPP = {{"Hebrew", 7, 9}, {"English", 20, 22}};
    engine.StepFrames(1);
    EXPECT_FLOAT_EQ(text.MaxSize(), 9);
}

// A scroll view 300 wide over a row of six tabs 100 wide, which the row's fitter sizes at the
// first layout pass: the row is made as the screen starts, as the home screen makes its tabs.
class ScrollSideTest : public LanguageFixersTest {
protected:
    // Anchors and pivot in the lower left corner put the view's left edge at x 0 and its right
    // edge at x 300, which the reversed case compares with the first tab.
    Object& view = [this]() -> Object& {
        Object& o = canvas.CreateChild("Tabs");
        o.Rect().anchorMin = o.Rect().anchorMax = o.Rect().pivot = {0, 0};
        o.Rect().sizeDelta = {300, 100};
        return o;
    }();
    engine::ui::ScrollRect& scroll = view.AddComponent<engine::ui::ScrollRect>();
    Object& row = view.CreateChild("Row");
    engine::ui::HorizontalLayoutGroup* group = nullptr;
    std::vector<Object*> tabs;

    // Expects no group, fitter or tabs left over from an earlier call, since it adds new ones and
    // appends to tabs. The row starts only 10 wide and reaches 600, six tabs of 100, when the
    // fitter runs, so a scroll position worked out before that would rest on the wrong width.
    void BuildRow() {
        scroll.vertical = false;
        row.Rect().anchorMin = {0, 0};
        row.Rect().anchorMax = {0, 1};
        row.Rect().pivot = {0, 0.5f};
        row.Rect().sizeDelta = {10, 0};
        group = &row.AddComponent<engine::ui::HorizontalLayoutGroup>();
        row.AddComponent<engine::ui::ContentSizeFitter>().horizontalFit = engine::ui::FitMode::PreferredSize;
        scroll.SetContent(&row);
        for (int i = 0; i < 6; ++i) {
            Object& tab = row.CreateChild("Tab" + std::to_string(i));
            tab.Rect().sizeDelta = {100, 100};
            tabs.push_back(&tab);
        }
    }
};

TEST_F(ScrollSideTest, RightToLeftLanguagesReverseTheRowAndScrollToItsRightEnd) {
    const struct {
        const char* language;
        bool rightToLeft;
    } cases[] = {
        {"Arabic", true},  {"Hebrew", true},   {"arabic", false},
        {"HEBREW", false}, {"English", false}, {"Persian", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        for (Object* tab : tabs) engine.Destroy(*tab);
        tabs.clear();
        if (group) {
            engine.Destroy(*group);
            engine.Destroy(*row.GetComponent<engine::ui::ContentSizeFitter>());
            engine.StepFrames(1);
        }
        // A right-to-left case leaves the row scrolled to its right end; without this reset the
        // left-to-right case that follows would start there instead of at 0.
        row.Rect().anchoredPosition = {0, 0};
        SystemLanguage::Install(engine, c.language);
        BuildRow();
        auto& fixer = view.AddComponent<L2ScrollSideFixer>();
        fixer.tofixLayout = group;
        fixer.fixScrollRect = &scroll;

        engine.StepFrames(1);
        ASSERT_FLOAT_EQ(row.Rect().sizeDelta.x, 600) << "the row has its width after the first layout";
        EXPECT_EQ(group->reverseArrangement, c.rightToLeft);
        // The row is 600 wide in a view of 300, so 300 lie outside: 0 shows the row's left end and
        // 1 its right end.
        EXPECT_NEAR(scroll.HorizontalNormalizedPosition(), c.rightToLeft ? 1 : 0, 1e-4);
        engine.StepFrames(30);
        EXPECT_NEAR(scroll.HorizontalNormalizedPosition(), c.rightToLeft ? 1 : 0, 1e-4) << "and stays there";
        float first = tabs.front()->Rect().WorldBounds().x;
        float last = tabs.back()->Rect().WorldBounds().x;
        EXPECT_EQ(first > last, c.rightToLeft) << "the first tab is at the right end only when reversed";
        if (c.rightToLeft) {
            // In the reversed row the first tab covers 500 to 600, and scrolling by 300 brings it
            // to 200 to 300 in the view.
            EXPECT_NEAR(tabs.front()->Rect().WorldBounds().Max().x, 300, 1e-3) << "and in view";
        }
        // The view outlives the case, so a fixer left on it would still be there when the next
        // case adds its own.
        engine.Destroy(fixer);
    }
}

TEST_F(LanguageFixersTest, LinkAlignmentIsFixedWhateverTheLanguage) {
    using engine::ui::Alignment;
    const struct {
        Alignment desired;
        HorizontalAlignment horizontal;
        VerticalAlignment vertical;
    } cases[] = {
        {Alignment::UpperLeft, HorizontalAlignment::Left, VerticalAlignment::Top},
        {Alignment::UpperRight, HorizontalAlignment::Right, VerticalAlignment::Top},
        {Alignment::MiddleCenter, HorizontalAlignment::Center, VerticalAlignment::Middle},
        {Alignment::LowerLeft, HorizontalAlignment::Left, VerticalAlignment::Bottom},
        {Alignment::LowerRight, HorizontalAlignment::Right, VerticalAlignment::Bottom},
    };
    for (const char* language : {"English", "Arabic"}) {
        SystemLanguage::Install(engine, language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(static_cast<int>(c.desired)));
            Object& link = canvas.CreateChild("Link");
            Text& text = link.AddComponent<Text>();
            // Start is none of the expected horizontal values, so a component that did nothing
            // would fail in each case, even in MiddleCenter, where the vertical value is already
            // right.
            text.SetAlignment(HorizontalAlignment::Start, VerticalAlignment::Middle);
            link.AddComponent<LinksLocalizationsAlign>().desireAlign = c.desired;
            engine.StepFrames(1);
            EXPECT_EQ(text.GetHorizontalAlignment(), c.horizontal);
            EXPECT_EQ(text.GetVerticalAlignment(), c.vertical);
        }
    }
}

// Neither object is given a Text, so the components have to supply one themselves and still apply
// their settings to it within one frame.
TEST_F(LanguageFixersTest, FixersWithoutALabelGetOne) {
    Object& link = canvas.CreateChild("Link");
    link.AddComponent<LinksLocalizationsAlign>().desireAlign = engine::ui::Alignment::LowerCenter;
    Object& sized = canvas.CreateChild("Sized");
    SystemLanguage::Install(engine, "English");
    sized.AddComponent<TextSizeFixer>().languageSizesPP = {{"English", 11, 13}};
    engine.StepFrames(1);

    ASSERT_NE(link.GetComponent<Text>(), nullptr);
    EXPECT_EQ(link.GetComponent<Text>()->GetHorizontalAlignment(), HorizontalAlignment::Center);
    ASSERT_NE(sized.GetComponent<Text>(), nullptr);
    EXPECT_FLOAT_EQ(sized.GetComponent<Text>()->MaxSize(), 13);
    EXPECT_EQ(log->Count(engine::LogLevel::Error), 0u);
}

}  // namespace
