/*
 * White space trimming, UTF-8 decoding and UUID handling are checked on literal inputs, with
 * malformed bytes and near-miss spellings beside the accepted ones. New ids are also passed
 * through the parser, so both UUID functions must agree.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/unicode.hpp"
#include "support/uuid.hpp"

namespace velaro {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\n a b \r\n"), "a b");
  EXPECT_EQ(trim_white_space("\u3000\u00A0\u2028name\u205F\u0085"), "name");
  EXPECT_EQ(trim_white_space("\u200Bname"), "\u200Bname");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  // Text that is not valid UTF-8 comes back unchanged.
  EXPECT_EQ(trim_white_space("\xFF x \xFF"), "\xFF x \xFF");
}

TEST(DecodeUtf8, RefusesMalformedSequences) {
  // One, two, three and four bytes long, so ten bytes give four code points.
  EXPECT_EQ(decode_utf8("a\u00e9\u4e2d\U0001F600")->size(), 4u);
  // In order: a cut-off sequence, a wrong second byte, an overlong form, a surrogate, a value
  // above U+10FFFF and a lone continuation byte.
  for (const char* bad : {"\xC3", "\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(decode_utf8(bad)) << bad;
  }
}

// Braces and the urn prefix are accepted only around the hyphenated form. The row ending in a
// hyphen has the right length and four hyphens, but in the wrong places.
TEST(Uuid, ParsesTheAcceptedForms) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"{67e5504410b1426f9247bb680e5fe0c8}", false},
      {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", false},
      {" 67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8 ", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"67e55044-10b1426f-9247-bb680e5fe0c8-", false},
      {"profile-1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parses_as_uuid(c.text), c.ok) << c.text;
}

TEST(Uuid, MakesDistinctLowerCaseVersionFourIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = new_uuid();
    ASSERT_TRUE(parses_as_uuid(id)) << id;
    ASSERT_EQ(id.size(), 36u);
    // Index 14 is the version digit; index 19 holds the variant, whose top bits 10 allow only 8,
    // 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    for (char c : id) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace velaro
