#pragma once
// The little Unicode that the input rules need: UTF-8 decoding and the
// White_Space property.

#include <optional>
#include <string>
#include <string_view>

namespace velaro {

// Code points of well-formed UTF-8 (no overlong forms, no surrogates); none otherwise.
std::optional<std::u32string> decode_utf8(std::string_view text);

bool is_white_space(char32_t c);

// `text` without White_Space characters at either end. Bytes that are not
// well-formed UTF-8 stop the trimming (they are not white space).
std::string_view trim_white_space(std::string_view text);

}  // namespace velaro
