/*
 * The guides screen runs in a test runtime, and the tests read back what it placed under
 * textsParent. StartWith writes the guide file, creates the main manager and the screen, and steps
 * a frame so that the guides are read. Show then activates the page, and Texts turns the children
 * into strings to compare. The file has to exist before that first frame. Two tests go further:
 * one clicks through the full set of detail screens, the other measures the laid-out heights.
 */
#include <gtest/gtest.h>

#include "app/catalogue/GuideParagraph.h"
#include "app/catalogue/MainManager.h"
#include "app/catalogue/TutorialScreen.h"
#include "app/scenes/DetailScreens.h"
#include "engine/core/Engine.h"
#include "engine/core/Object.h"
#include "engine/platform/OpenUrl.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "tests/support/TestRuntime.h"

using modshelf::test::TestRuntime;

namespace {

// The guides screen as the main scene builds it, its guides read by the main manager at start.
class TutorialScreenTest : public ::testing::Test {
protected:
    // Declared before the engine reference, which is bound from it: members are initialised in the
    // order of declaration.
    TestRuntime t;
    engine::Engine& engine = t.Engine();
    // Both pointers are null until StartWith runs, so Show and Texts need it first, or a test that
    // sets the screen itself.
    TutorialScreen* screen = nullptr;
    engine::Object* page = nullptr;

    void StartWith(const char* guideJson) {
        // A null argument writes no file at all, which differs from a file without a list.
        if (guideJson) t.folders.WriteInstallFile("Resources/guide.json", guideJson);
        engine.CreateObject("Main").AddComponent<MainManager>();
        engine::Object& ui = engine.CreateObject("AllUI");
        ui.AddComponent<engine::ui::Canvas>();
        screen = &BuildGuidesScreen(ui);
        page = &screen->GetObject();
        engine.StepFrames(1);
    }
    void Show() {
        page->SetActive(true);
        engine.StepFrames(2);
    }
    // The texts of textsParent's children, in order.
    std::vector<std::string> Texts() {
        // The form of each string tells what the child is: a guide paragraph appears bare, a plain
        // label in square brackets, anything else as its name in angle brackets. The paragraph
        // check comes first, so an object with both components counts as a paragraph.
        std::vector<std::string> texts;
        for (engine::Object* child : screen->textsParent->Children()) {
            if (auto* paragraph = child->GetComponent<GuideParagraph>())
                texts.push_back(paragraph->mainText->GetText());
            else if (auto* label = child->GetComponent<engine::ui::Text>())
                texts.push_back("[" + label->GetText() + "]");
            else
                texts.push_back("<" + child->Name() + ">");
        }
        return texts;
    }
    std::string DownloadsFolder() { return t.folders.data.string() + "/Downloads/"; }
};

}  // namespace

TEST_F(TutorialScreenTest, EmptyParagraphShowsTheDownloadsFolderPath) {
    // The first entry becomes the title, not a paragraph. The empty string and the null both turn
    // into the folder path, so five entries still give five children.
    StartWith(R"({"texts_list": ["Where are my mods?", "Open the game.", "", "Import the file.", null]})");
    Show();
    EXPECT_EQ(screen->titleText->GetText(), "Where are my mods?");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[Where are my mods?]", "Open the game.", DownloadsFolder(),
                                                 "Import the file.", DownloadsFolder()}));
}

TEST_F(TutorialScreenTest, TitleOnlyOrNoListAddsNoParagraph) {
    struct Case {
        const char* guide;
        std::vector<std::string> texts;
    };
    // An empty list and a missing list end alike: the label keeps the scene's own text, "Guides".
    for (const Case& c : {Case{R"({"texts_list": ["Only a title"]})", {"[Only a title]"}},
                          Case{R"({"texts_list": []})", {"[Guides]"}}, Case{R"({"other": 1})", {"[Guides]"}}}) {
        SCOPED_TRACE(c.guide);
        StartWith(c.guide);
        Show();
        EXPECT_EQ(Texts(), c.texts);
        // The cases share one engine, so this one's objects are destroyed before StartWith creates
        // Main and AllUI again. Until then, screen and page must not be used.
        engine.Destroy(*page);
        for (engine::Object* root : engine.Roots()) engine.Destroy(*root);
        engine.StepFrames(1);
    }
}

TEST_F(TutorialScreenTest, SceneChildrenBeforeTheLastAreRemovedAndParagraphsFollowIt) {
    StartWith(R"({"texts_list": ["Title", "One", "Two"]})");
    engine::Object& first = screen->textsParent->CreateChild("First");
    engine::Object& second = screen->textsParent->CreateChild("Second");
    // New children are moved ahead of the scene's own label, giving First, Second, label. The
    // label is then the last child, the one that is kept and becomes the title.
    first.SetSiblingIndex(0);
    second.SetSiblingIndex(1);
    ASSERT_EQ(screen->textsParent->ChildCount(), 3u);
    Show();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[Title]", "One", "Two"}));
}

TEST_F(TutorialScreenTest, NoGuidesReadKeepsWhatTheSceneGave) {
    StartWith(nullptr);  // no guide.json: the main manager logs and reads nothing
    // With guides read, a child ahead of the label would be removed. Its survival shows that the
    // screen leaves the column alone when there is nothing to show.
    screen->textsParent->CreateChild("Extra").SetSiblingIndex(0);
    Show();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"<Extra>", "[Guides]"}));
}

TEST_F(TutorialScreenTest, ShowingAgainScrollsToTheTopAndAddsNothing) {
    std::string many = R"({"texts_list": ["Title")";
    // Thirty paragraphs make the column taller than its view. Without that there would be nothing
    // to scroll, and the position checks below would be meaningless.
    for (int i = 0; i < 30; ++i)
        many += ", \"A paragraph long enough to take a line or two of the screen, number " + std::to_string(i) + "\"";
    many += "]}";
    StartWith(many.c_str());
    Show();
    size_t count = screen->textsParent->ChildCount();
    // The title label and the 30 paragraphs.
    EXPECT_EQ(count, 31u);
    screen->scrollRect->SetVerticalNormalizedPosition(0);
    engine.StepFrames(2);
    // Position 0 is the bottom and 1 the top. The view must really be at the bottom here, or
    // finding it at the top later would prove nothing.
    ASSERT_LT(screen->scrollRect->VerticalNormalizedPosition(), 0.01f);

    page->SetActive(false);
    engine.StepFrames(1);
    Show();
    EXPECT_NEAR(screen->scrollRect->VerticalNormalizedPosition(), 1.0f, 1e-4);
    EXPECT_EQ(screen->textsParent->ChildCount(), count);
}

TEST_F(TutorialScreenTest, ControlsOfTheMainUiShowTheGuidesAndTheSettingsAndBackHidesThem) {
    // StartWith builds the guides screen alone, so this test repeats its order by hand: guide
    // file, manager, canvas, screens, one frame. The page member stays null, and the screen opens
    // through its button instead of Show.
    t.folders.WriteInstallFile("Resources/guide.json", R"({"texts_list": ["Title", ""]})");
    engine.CreateObject("Main").AddComponent<MainManager>();
    engine::Object& ui = engine.CreateObject("AllUI");
    ui.AddComponent<engine::ui::Canvas>();
    DetailScreens screens = BuildDetailScreens(ui);
    screen = screens.tutorialScreen;
    engine.StepFrames(1);
    auto click = [&](engine::Object& object) {
        object.GetComponent<engine::ui::Button>()->Click();
        engine.StepFrames(2);
    };
    EXPECT_FALSE(screens.guidesScreen->ActiveSelf());
    click(*screens.guidesButton);
    EXPECT_TRUE(screens.guidesScreen->ActiveSelf());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"[Title]", DownloadsFolder()}));
    click(*screens.guidesScreen->Find("TopBar/Back"));
    EXPECT_FALSE(screens.guidesScreen->ActiveSelf());

    click(*screens.settingsButton);
    EXPECT_TRUE(screens.settingsTab->ActiveSelf());
    // The recording opener has to be in place before the links are clicked, so that their
    // addresses land in its list, in click order.
    auto& links = engine::RecordingLinkOpener::Install(engine);
    click(*screens.settingsTab->Find("Links/TermsOfUse"));
    click(*screens.settingsTab->Find("Links/PrivacyPolicy"));
    EXPECT_EQ(links.urls,
              (std::vector<std::string>{"https://modshelf.example/terms", "https://modshelf.example/privacy"}));
    click(*screens.settingsTab->Find("TopBar/Back"));
    EXPECT_FALSE(screens.settingsTab->ActiveSelf());
}

// Every paragraph is as tall as its wrapped lines plus its padding, the column as tall as its
// children plus the spacing, and the downloads path comes right after the sentence before it.
TEST_F(TutorialScreenTest, ParagraphsAreAsTallAsTheirLinesAndTheColumnAsItsParagraphs) {
    // The texts cover the different heights: sentences long enough to wrap, an empty entry that
    // becomes the folder path, and a single short line.
    StartWith(R"({"texts_list": ["How to install mods",
        "Every mod you download is saved as a .zip file in this folder on your device:", "",
        "To install a mod, open your file manager, go to that folder and tap the file. When asked which app should open it, choose the game: it imports the mod by itself and tells you when it is done.",
        "Short."]})");
    Show();
    auto height = [](engine::Object& object) { return object.Rect().LocalRect().height; };
    engine::Object& column = *screen->textsParent;
    float sum = 0;
    int count = 0;
    // A negative value means that no child has been measured yet, so the first one skips the
    // spacing check.
    float previousBottom = -1;
    for (engine::Object* child : column.Children()) {
        engine::ui::Text* label = child->GetComponent<engine::ui::Text>();
        if (auto* paragraph = child->GetComponent<GuideParagraph>()) label = paragraph->mainText.Get();
        ASSERT_NE(label, nullptr) << child->Name();
        const engine::gfx::TextLayoutResult* laid = label->LayoutNow();
        ASSERT_NE(laid, nullptr);
        // The text box holds its lines with less than a line to spare.
        EXPECT_GE(height(label->GetObject()) + 0.5f, laid->height) << label->GetText();
        EXPECT_LT(height(label->GetObject()), laid->height + 2) << label->GetText();
        if (child->GetComponent<GuideParagraph>()) {
            // The paragraph object is 48 taller than its text box, its padding above and below
            // taken together.
            EXPECT_NEAR(height(*child), height(label->GetObject()) + 48, 1) << label->GetText();
        }
        // Each child starts one spacing below the one before it.
        const float top = -child->Rect().anchoredPosition.y - height(*child) * (1 - child->Rect().pivot.y);
        if (previousBottom >= 0) EXPECT_NEAR(top - previousBottom, 24, 1) << label->GetText();
        previousBottom = top + height(*child);
        sum += height(*child);
        ++count;
    }
    ASSERT_EQ(count, 5);
    // Five children have four gaps, 4 * 24 = 96. With the fixed 32 + 48 the column is 176 taller
    // than its children together.
    EXPECT_NEAR(height(column), sum + 24 * (count - 1) + 32 + 48, 1);
}
