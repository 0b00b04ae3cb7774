#pragma once
// The two rules for what a user may type: a profile name and an API key.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace velaro {

// Trimmed of Unicode white space; 1 to 40 code points; no control character.
// Refusal: "API Key name is invalid."
Result<std::string> validate_profile_name(std::string_view text);

// Trimmed of Unicode white space; 8 to 2048 bytes of visible ASCII.
// Refusal: "API Key format is invalid."
Result<std::string> validate_api_key(std::string_view text);

}  // namespace velaro
