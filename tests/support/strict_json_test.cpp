/*
 * Texts go through decode_strict_json, which gives a value for exactly one well-formed JSON
 * document and nothing otherwise. A table covers what is refused around and inside the document,
 * and separate tests look at how numbers are typed and at very deep nesting.
 */
#include "support/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velaro {
namespace {

struct Case {
  const char* label;
  std::string text;
  bool is_json;
};

class StrictJson : public ::testing::TestWithParam<Case> {};

TEST_P(StrictJson, DecodesOnlyOneCleanDocument) {
  const auto& c = GetParam();
  EXPECT_EQ(decode_strict_json(c.text).has_value(), c.is_json) << c.label;
}

// The texts with a NUL pass their length, 3 and 11 bytes, because a string built from a bare
// literal would end at the NUL and test something else. Keys are compared within one object only,
// and the outer object's keys must still be remembered after a nested one closes. Tests are named
// by index since labels with spaces are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictJson,
    ::testing::Values(Case{"object", R"({"a":1})", true}, Case{"white space around", " \t\r\n{\"a\":1}\n ", true},
                      Case{"empty", "", false}, Case{"only white space", "  \n", false},
                      Case{"byte-order mark", "\xEF\xBB\xBF{}", false},
                      Case{"NUL after the value", std::string("{}\0", 3), false},
                      Case{"NUL inside a string", std::string("{\"a\":\"x\0y\"}", 11), false},
                      Case{"second value", "{} {}", false}, Case{"trailing text", "{}x", false},
                      Case{"duplicate key", R"({"a":1,"a":1})", false},
                      Case{"duplicate key nested", R"({"a":{"b":1,"b":2}})", false},
                      Case{"duplicate key in array element", R"([{"k":1},{"k":2,"k":3}])", false},
                      Case{"same key in sibling objects", R"([{"k":1},{"k":2}])", true},
                      Case{"parent's key inside a nested object", R"({"k":{"k":1},"j":{"k":2}})", true},
                      Case{"duplicate key after a nested object closes", R"({"k":{"x":1},"k":2})", false},
                      Case{"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", false},
                      Case{"overlong UTF-8", "{\"a\":\"\xC0\xAF\"}", false},
                      Case{"number beyond double range", "1e400", false}, Case{"comment", "{} // no", false},
                      Case{"non-breaking space around", "\xC2\xA0{}", false}, Case{"unclosed", R"({"a":)", false}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST(StrictJson, KeepsIntegersAndFractionsApart) {
  // The third number is 2^64 - 1, the largest that an unsigned 64-bit integer holds; one more is
  // kept as a floating-point value instead of being refused.
  const auto value = decode_strict_json(R"([5, 5.0, 18446744073709551615, 18446744073709551616, -1])");
  ASSERT_TRUE(value);
  EXPECT_TRUE((*value)[0].is_number_integer());
  EXPECT_TRUE((*value)[1].is_number_float());
  EXPECT_TRUE((*value)[2].is_number_unsigned());
  EXPECT_TRUE((*value)[3].is_number_float());  // 2^64 no longer fits
  EXPECT_TRUE((*value)[4].is_number_integer());
}

TEST(StrictJson, SurvivesDeepNesting) {
  // About a million open brackets: a parser that called itself for each level could run out of
  // stack before it saw the missing ends.
  const std::string unclosed(1 << 20, '[');
  EXPECT_FALSE(decode_strict_json(unclosed));

  // Here the value is really built, so destroying its 200000 nested arrays must not exhaust the
  // stack either.
  const std::size_t depth = 200000;
  const std::string balanced = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(decode_strict_json(balanced));
}

}  // namespace
}  // namespace velaro
