#include "support/strict_json.hpp"

#include <string>
#include <unordered_set>
#include <vector>

namespace velaro {
namespace {

using json = nlohmann::json;

// Builds the document like the library's own reader but refuses a key that an
// object already holds (the library would silently keep the last one).
class NoDuplicateKeys {
 public:
  explicit NoDuplicateKeys(json& result) : dom_(result, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }

  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    if (!keys_.back().insert(k).second) return false;
    return dom_.key(k);
  }
  bool end_object() {
    keys_.pop_back();
    return dom_.end_object();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);
  }

  bool is_errored() const { return dom_.is_errored(); }

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::vector<std::unordered_set<std::string>> keys_;
};

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::optional<json> decode_strict_json(std::string_view text) {
  // The library accepts a leading BOM and stops quietly at a NUL byte; JSON
  // allows neither.
  if (text.starts_with(byte_order_mark)) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;

  try {
    json result;
    NoDuplicateKeys reader(result);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader,
                                        json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    if (!parsed || reader.is_errored()) return std::nullopt;
    return result;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace velaro
