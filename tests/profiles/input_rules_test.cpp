/*
 * Runs two table-driven tests over the input rules for profile names and API keys, pairing each
 * raw input with the trimmed text expected back, or with no value when it must be refused. Both
 * loops first require that acceptance matches the table and only then read the value or the error,
 * so neither is read when absent. A refusal carries one fixed message per validator, whichever
 * rule was broken.
 */
#include "profiles/input_rules.hpp"

#include <gtest/gtest.h>

namespace velaro {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct Case {
  const char* label;
  std::string input;
  std::optional<std::string> accepted;
};

// The limit of 40 counts code points, not bytes: 40 copies of a three-byte character make 120
// bytes and still pass.
TEST(ValidateProfileName, TrimsAndCountsCodePoints) {
  // The DEL literal is split because \x takes in all hex digits that follow, so "\x7Fb" would be
  // read as the single number 0x7FB.
  const Case cases[] = {
      {"plain", "Work", "Work"},
      {"40 Chinese characters", repeat("中", 40), repeat("中", 40)},
      {"41 Chinese characters", repeat("中", 41), std::nullopt},
      {"40 ASCII", repeat("a", 40), repeat("a", 40)},
      {"only spaces", "    ", std::nullopt},
      {"empty", "", std::nullopt},
      {"tab inside", "a\tb", std::nullopt},
      {"DEL inside",
       "a\x7F"
       "b",
       std::nullopt},
      {"C1 control inside", "a\u0085b", std::nullopt},
      {"spaces inside kept", "  my  key  ", "my  key"},
      {"ideographic spaces around", "\u3000名字\u3000", "名字"},
      {"trailing newline", "name\n", "name"},
      {"emoji", "\U0001F600", "\U0001F600"},
      {"invalid UTF-8", "\xFF\xFE", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = validate_profile_name(c.input);
    ASSERT_EQ(result.ok(), c.accepted.has_value()) << c.label;
    if (result) {
      EXPECT_EQ(*result, *c.accepted) << c.label;
    } else {
      EXPECT_EQ(result.error(), "API Key name is invalid.");
    }
  }
}

// Ideographic spaces at the ends are trimmed although they are not ASCII; the same kind of
// character inside the key refuses it.
TEST(ValidateApiKey, TrimsAndAllowsOnlyVisibleAscii) {
  const Case cases[] = {
      {"8 characters", "abcdefgh", "abcdefgh"},
      {"7 characters", "abcdefg", std::nullopt},
      {"trailing newline", "sk-12345678\n", "sk-12345678"},
      {"surrounding spaces", "  sk-12345678  ", "sk-12345678"},
      {"ideographic space around", "\u3000sk-12345678\u3000", "sk-12345678"},
      {"space inside", "sk-1234 5678", std::nullopt},
      {"non-ASCII letter inside", "sk-1234\u00e95678", std::nullopt},
      {"tab inside", "sk-1234\t5678", std::nullopt},
      {"2048 bytes", repeat("k", 2048), repeat("k", 2048)},
      {"2049 bytes", repeat("k", 2049), std::nullopt},
      {"every visible character", "!~\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}",
       "!~\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}"},
  };
  for (const auto& c : cases) {
    const auto result = validate_api_key(c.input);
    ASSERT_EQ(result.ok(), c.accepted.has_value()) << c.label;
    if (result) {
      EXPECT_EQ(*result, *c.accepted) << c.label;
    } else {
      EXPECT_EQ(result.error(), "API Key format is invalid.");
    }
  }
}

}  // namespace
}  // namespace velaro
