#include "support/strict_json.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace velaro {
namespace {

using json = nlohmann::json;

// Reads the document's events without building it, and stops at the first
// key that its object already holds (the library's own reader would keep the
// last one). Keys are tracked per open object: the same key in a sibling or a
// nested object is another object's key.
//
// Not the library's parse callback: with a callback, every object that closes
// scans its whole parent for dropped values, so an array of many objects
// (a megabyte of "{}," takes minutes) costs the square of its length.
class RefuseDuplicateKeys final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }

  bool start_object(std::size_t) override {
    open_objects_.emplace_back();
    return true;
  }
  bool key(string_t& name) override { return open_objects_.back().insert(name).second; }
  bool end_object() override {
    open_objects_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }

 private:
  std::vector<std::unordered_set<std::string>> open_objects_;
};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::optional<json> decode_strict_json(std::string_view text) {
  // The library accepts a leading BOM and stops quietly at a NUL byte; JSON
  // allows neither.
  if (text.starts_with(byte_order_mark)) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;

  try {
    // The first reading refuses what the library would take (a repeated key)
    // along with everything that is not one JSON document; the second builds
    // the value.
    RefuseDuplicateKeys check;
    if (!json::sax_parse(text, &check, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
      return std::nullopt;
    }
    json result = json::parse(text, /*cb=*/nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (result.is_discarded()) return std::nullopt;
    return result;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace velaro
