#include "engine/ui/TextEditBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::ui {
namespace {

TEST(TextEditBufferTest, StepsAndDeletesWholeGraphemeClusters) {
    TextEditBuffer buffer;
    // "e" with a combining acute, a thumbs-up with a skin tone, a flag of two regional letters.
    const std::string accent = "e\xCC\x81", thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                      flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    buffer.SetText("a" + accent + thumb + flag);
    EXPECT_EQ(buffer.Boundaries(), (std::vector<std::size_t>{0, 1, 4, 12, 20}));
    EXPECT_TRUE(buffer.Backspace());
    EXPECT_EQ(buffer.Text(), "a" + accent + thumb);
    buffer.MoveLeft(false);
    EXPECT_EQ(buffer.Caret(), 4u);
    EXPECT_TRUE(buffer.Backspace());
    EXPECT_EQ(buffer.Text(), "a" + thumb);
    EXPECT_EQ(buffer.Caret(), 1u);
    EXPECT_TRUE(buffer.Delete());
    EXPECT_EQ(buffer.Text(), "a");
    EXPECT_FALSE(buffer.Delete());

    // An accent typed after its letter joins it: one backspace takes both.
    buffer.SetText("caf");
    buffer.Insert("e");
    buffer.Insert("\xCC\x81");
    EXPECT_TRUE(buffer.Backspace());
    EXPECT_EQ(buffer.Text(), "caf");
}

TEST(TextEditBufferTest, ShiftMovesSelectAndTypingReplacesTheSelection) {
    TextEditBuffer buffer;
    buffer.SetText("hello world");
    buffer.MoveHome(false);
    buffer.MoveRight(true);
    buffer.MoveRight(true);
    EXPECT_EQ(buffer.SelectionStart(), 0u);
    EXPECT_EQ(buffer.SelectionEnd(), 2u);
    buffer.Insert("J");
    EXPECT_EQ(buffer.Text(), "Jllo world");
    EXPECT_FALSE(buffer.HasSelection());

    buffer.MoveEnd(false);
    buffer.MoveLeft(true);
    buffer.MoveLeft(true);
    // Without shift a selection collapses to its near end first.
    buffer.MoveRight(false);
    EXPECT_EQ(buffer.Caret(), buffer.Text().size());
    buffer.SelectAll();
    EXPECT_TRUE(buffer.Backspace());
    EXPECT_EQ(buffer.Text(), "");
    EXPECT_FALSE(buffer.Backspace());
}

TEST(TextEditBufferTest, PastedTextIsCleanedAndCutAtTheLimit) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\x01"
         "b\x7F"
         "c",
         "abc"},
        {"one\ntwo\tthree\r", "one two three "},
        {"\xED\xA0\x80x\xED\xBF\xBF", "x"},  // lone surrogates, as a paste from UTF-16 may hold them
        {"\xFF\xC0\xAF"
         "ok\xE2\x82",
         "ok"},  // stray, overlong and cut-off sequences
        {"\xC2\x85"
         "caf\xC3\xA9",
         "caf\xC3\xA9"},  // a C1 control before a real letter
    };
    for (const Case& c : cases) {
        TextEditBuffer buffer;
        buffer.Insert(c.in);
        EXPECT_EQ(buffer.Text(), c.out);
    }

    TextEditBuffer buffer;
    buffer.maxCharacters = 5;
    buffer.Insert("ab");
    buffer.Insert("\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD1\x8B");
    EXPECT_EQ(buffer.Text(), "ab\xD0\xBA\xD0\xB0\xD1\x80");
    EXPECT_FALSE(buffer.Insert("z"));

    TextEditBuffer big;
    big.SetText(std::string(20000, 'q'));
    EXPECT_EQ(big.Text().size(), TextEditBuffer::DefaultMaxCharacters);
}

}  // namespace
}  // namespace engine::ui
