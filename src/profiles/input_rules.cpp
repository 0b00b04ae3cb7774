/*
 * Trims and checks typed text, returning the trimmed copy or a fixed refusal.
 */
#include "profiles/input_rules.hpp"

#include "support/unicode.hpp"

namespace velaro {

Result<std::string> validate_profile_name(std::string_view text) {
  const Failure refused = fail("API Key name is invalid.");
  const std::string_view trimmed = trim_white_space(text);
  const auto code_points = decode_utf8(trimmed);
  // The limit counts code points, not bytes: 40 Chinese characters, 120 bytes in UTF-8, still
  // pass.
  if (!code_points || code_points->empty() || code_points->size() > 40) return refused;
  for (char32_t c : *code_points) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return refused;
  }
  return std::string(trimmed);
}

Result<std::string> validate_api_key(std::string_view text) {
  const Failure refused = fail("API Key format is invalid.");
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.size() < 8 || trimmed.size() > 2048) return refused;
  for (char c : trimmed) {
    // Bytes above ASCII fail either way: negative where char is signed, above 0x7E where it is
    // not.
    if (c < 0x21 || c > 0x7E) return refused;
  }
  return std::string(trimmed);
}

}  // namespace velaro
