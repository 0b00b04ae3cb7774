/*
 * Reads UTF-8 one code point at a time, forward for decoding and from both ends for trimming.
 * Everything rests on decode_one, whose zero length marks malformed bytes: decoding then gives up
 * the whole text, while trimming just stops there.
 */
#include "support/unicode.hpp"

namespace velaro {
namespace {

// Decodes one code point at text[pos]; gives its length in bytes, or 0 when
// the bytes there are not well-formed UTF-8.
std::size_t decode_one(std::string_view text, std::size_t pos, char32_t& out) {
  // Plain char may be signed, so bytes become unsigned before they are compared. The lead byte is
  // read unchecked: pos must lie inside the text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // minimum is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    length = 2, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return length;
}

// Length of the last code point of text[0, end), or 0 when malformed.
std::size_t decode_last(std::string_view text, std::size_t end, char32_t& out) {
  std::size_t start = end;
  // Backs up over continuation bytes to a possible lead byte, by four bytes at most, the longest
  // sequence.
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  const std::size_t length = decode_one(text, start, out);
  // The code point must end exactly at `end`; a stray continuation byte after an "a" decodes the
  // "a" alone and fails here.
  return start + length == end ? length : 0;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_one(text, pos, c);
    if (length == 0) return std::nullopt;
    out.push_back(c);
    pos += length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const std::size_t length = decode_one(text, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    char32_t c = 0;
    const std::size_t length = decode_last(text, end, c);
    if (length == 0 || !is_white_space(c)) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velaro
