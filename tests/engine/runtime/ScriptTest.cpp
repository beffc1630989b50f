/*
 * Feeds small script texts to the parser and checks the command list or the error that comes back.
 * The first two tests read commands by index, so the order of the script lines and of the
 * expectations must match. A command keeps its verb, target, argument, numbers and source line in
 * separate fields, and key names stay plain text until ParseKey turns them into an input event.
 * The last test covers the failing side, where Parse throws std::invalid_argument and the message
 * has to tell the writer what to mend.
 */
#include "engine/runtime/Script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/gfx/InputEvent.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

TEST(ScriptTest, ParsesEveryCommandWithCommentsAndDefaults) {
    Script script = Script::Parse(
        "# a tour\n"
        "\n"
        "wait 0.5\n"
        "wait-for text \"Say \\\"hi\\\"\"   # the greeting\n"
        "wait-for path \"Canvas/List#2\" 3\r\n"
        "tap text \"OK\"\n"
        "tap path \"Canvas/Button\"\n"
        "scroll path \"Canvas/List\" -300\n"
        "screenshot shots/one.png\n"
        "dump \"tree dump.json\"\n"
        "quit\n");
    const auto& c = script.Commands();
    // Eleven source lines less one comment and one blank leave nine commands. ASSERT stops the
    // test here on a mismatch, since the indexing below would run past the end.
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[0].verb, ScriptVerb::Wait);
    EXPECT_DOUBLE_EQ(c[0].number, 0.5);
    EXPECT_EQ(c[0].line, 3);
    EXPECT_EQ(c[1].verb, ScriptVerb::WaitFor);
    EXPECT_EQ(c[1].target, ScriptTarget::Text);
    EXPECT_EQ(c[1].argument, "Say \"hi\"");
    EXPECT_DOUBLE_EQ(c[1].number, Script::DefaultTimeout);
    EXPECT_EQ(c[2].target, ScriptTarget::Path);
    // A # inside quotes belongs to the argument; outside them, as after the greeting, it starts a
    // comment.
    EXPECT_EQ(c[2].argument, "Canvas/List#2");
    // This line ends in \r\n, so the carriage return must not become part of the timeout.
    EXPECT_DOUBLE_EQ(c[2].number, 3);
    EXPECT_EQ(c[3].verb, ScriptVerb::Tap);
    EXPECT_EQ(c[3].target, ScriptTarget::Text);
    EXPECT_EQ(c[4].target, ScriptTarget::Path);
    EXPECT_EQ(c[5].verb, ScriptVerb::Scroll);
    EXPECT_DOUBLE_EQ(c[5].number, -300);
    EXPECT_EQ(c[6].verb, ScriptVerb::Screenshot);
    EXPECT_EQ(c[6].argument, "shots/one.png");
    EXPECT_EQ(c[7].verb, ScriptVerb::Dump);
    // The quotes keep a file name with a space together as one argument, while the screenshot path
    // above needs none.
    EXPECT_EQ(c[7].argument, "tree dump.json");
    EXPECT_EQ(c[8].verb, ScriptVerb::Quit);
    EXPECT_EQ(c[8].line, 11);
}

TEST(ScriptTest, ScrollTakesAnOptionalSidewaysMoveAndFrames) {
    Script script = Script::Parse(
        "scroll path \"Grid\" -40\n"
        "scroll path \"Tabs\" -420 0\n"
        "scroll path \"Grid\" 0 -40000 1000\n"
        "type \"caf\u00e9 \\\"x\\\"\"\n"
        "key shift+ctrl+left\n"
        "key back\n");
    const auto& c = script.Commands();
    ASSERT_EQ(c.size(), 6u);
    struct Expected {
        double dx, dy;
        int frames;
    };
    // A single number is the vertical move. With two, the sideways move comes first, so "-420 0"
    // gives dx -420 and dy 0; a third number replaces the default frame count.
    const Expected scrolls[] = {
        {0, -40, Script::DefaultDragFrames}, {-420, 0, Script::DefaultDragFrames}, {0, -40000, 1000}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i].verb, ScriptVerb::Scroll);
        EXPECT_DOUBLE_EQ(c[i].dx, scrolls[i].dx) << i;
        // The vertical move is kept in number, the same field that holds seconds for wait; only
        // the sideways move has a field of its own.
        EXPECT_DOUBLE_EQ(c[i].number, scrolls[i].dy) << i;
        EXPECT_EQ(c[i].frames, scrolls[i].frames) << i;
    }
    EXPECT_EQ(c[3].verb, ScriptVerb::Type);
    EXPECT_EQ(c[3].argument, "caf\u00e9 \"x\"");
    gfx::InputEvent key;
    // The parsed command holds only the key's text. ParseKey reports success through its return
    // value and fills the event, so the event is read only after the assertion.
    ASSERT_TRUE(Script::ParseKey(c[4].argument, key));
    EXPECT_EQ(key.kind, gfx::InputEventKind::Key);
    EXPECT_EQ(key.key, gfx::Key::Left);
    EXPECT_EQ(key.modifiers, gfx::ShiftModifier | gfx::ControlModifier);
    ASSERT_TRUE(Script::ParseKey(c[5].argument, key));
    EXPECT_EQ(key.key, gfx::Key::Back);
}

TEST(ScriptTest, BadLinesNameTheirLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is a fragment that must occur somewhere in the error, so a case pins just the
    // part that matters to it.
    const Case cases[] = {
        {"jump 3", "line 1: unknown command \"jump\""},
        {"wait", "line 1: usage: wait SECONDS"},
        {"wait soon", "wait SECONDS must be a non-negative number, got \"soon\""},
        {"wait -1", "non-negative"},
        {"wait 1 2", "usage: wait SECONDS"},
        {"wait-for text \"A\" later", "TIMEOUT must be"},
        {"wait-for colour \"red\"", "usage: wait-for"},
        {"tap text \"unclosed", "unterminated string"},
        {"tap text \"\"", "empty text"},
        {"tap \"OK\"", "usage: tap"},
        {"tap picture \"Canvas/Picture\"", "usage: tap"},
        {"scroll text \"List\" 10", "usage: scroll path"},
        {"scroll path \"List\"", "usage: scroll path"},
        {"scroll path \"List\" far", "DY must be a number"},
        {"scroll path \"List\" 1 far", "DY must be a number"},
        {"scroll path \"List\" 1 2 0", "FRAMES must be a whole number"},
        {"scroll path \"List\" 1 2 2.5", "FRAMES must be a whole number"},
        {"scroll path \"List\" 1 2 3 4", "usage: scroll path"},
        {"type hello", "usage: type"},
        {"type \"\"", "empty text"},
        {"key", "usage: key NAME"},
        {"key jump", "unknown key \"jump\" (keys: backspace"},
        {"key shift+", "unknown key"},
        {"screenshot", "usage: screenshot FILE.png"},
        {"quit now", "usage: quit"},
        {"\"tap\" text \"A\"", "starts with a command"},
        {"wait 1\n\n  # fine\nwait nan", "line 4:"},
    };
    // A text that parses is recorded as a failure and the loop goes on, so one run shows every bad
    // case. An exception of another type is not caught here and ends the test.
    for (const Case& c : cases) {
        try {
            Script::Parse(c.text);
            ADD_FAILURE() << c.text << ": parsed";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
        }
    }
}

}  // namespace
}  // namespace engine
