/*
 * Recognises UUID text by its length and wrapping, and makes random ids. parses_as_uuid strips
 * braces or a prefix and leaves the hyphenated form to grouped, while new_uuid fills sixteen
 * bytes, marks them and then writes them out.
 */
#include "support/uuid.hpp"

#include <array>
#include <cstdint>
#include <random>

namespace velaro {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!is_hex(c)) return false;
  return true;
}

bool grouped(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Hyphens stand after 8, 4, 4 and 4 digits; the other 32 places must be hexadecimal.
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

}  // namespace

bool parses_as_uuid(std::string_view text) {
  if (text.size() == 32) return all_hex(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return grouped(text.substr(1, 36));
  constexpr std::string_view urn = "urn:uuid:";
  // The prefix is matched in lower case only, though the digits may be in either case.
  if (text.starts_with(urn)) return grouped(text.substr(urn.size()));
  return grouped(text);
}

std::string new_uuid() {
  // Each thread seeds its own generator once, so calls need no lock.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64{seed};
  }()};
  std::array<std::uint8_t, 16> bytes{};
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  // The low four bits stay random and the high four become 0100, so the third group starts with 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[bytes[i] >> 4]);
    text.push_back(hex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace velaro
