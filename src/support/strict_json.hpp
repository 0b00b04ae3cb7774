#pragma once
// Strict decoding of one JSON document, for the settings files and the
// service's answers.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velaro {

// Decodes `text` as exactly one JSON document. Only JSON white space may stand
// around the value; a byte-order mark, a NUL byte, a second value, invalid
// UTF-8, a number too large for a double or a key given twice in one object
// makes the text "not JSON" and yields none.
std::optional<nlohmann::json> decode_strict_json(std::string_view text);

}  // namespace velaro
