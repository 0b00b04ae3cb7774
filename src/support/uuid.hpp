#pragma once

#include <string>
#include <string_view>

namespace velaro {

// 32 hexadecimal digits, plain or grouped 8-4-4-4-12; the grouped form may be
// wrapped in braces or preceded by "urn:uuid:". Nothing else around it.
bool parses_as_uuid(std::string_view text);

// A random (version 4) id in the lower-case hyphenated form.
std::string new_uuid();

}  // namespace velaro
