/*
 * Checks percent-encoding of single strings and the joining of form fields, each against literal
 * expected output.
 */
#include "engine/net/FormEncoding.h"

#include <gtest/gtest.h>

namespace engine::net {
namespace {

TEST(FormEncodingTest, PercentEncodesAllButUnreservedCharacters) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // The accented letter is two UTF-8 bytes, each escaped by itself. The zero byte needs the
    // string's explicit length of 2.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},         {"a b", "a%20b"},
        {"&=+%/?#", "%26%3D%2B%25%2F%3F%23"}, {"\xC3\xA9", "%C3%A9"},
        {std::string("\0\n", 2), "%00%0A"},   {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PercentEncode(c.text), c.encoded) << c.text;
}

TEST(FormEncodingTest, JoinsFieldsInTheirOrder) {
    EXPECT_EQ(EncodeForm({{"z", "1"}, {"a", "x y"}, {"empty", ""}, {"z", "2"}}), "z=1&a=x%20y&empty=&z=2");
    EXPECT_EQ(EncodeForm({}), "");
}

}  // namespace
}  // namespace engine::net
