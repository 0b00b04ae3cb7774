/*
 * Turns the widget's place into a small JSON object and back. Loading hands read_window_place to
 * read_with_backup as the parser of the text; both ways of saving build the same object with
 * json_of, one persisting it directly, the other through a queued writer. Failed saves are logged,
 * not returned.
 */
#include "app/window_place_file.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "profiles/settings_files.hpp"

namespace velaro {
namespace {

std::optional<std::int32_t> coordinate(const nlohmann::json& value, const char* key) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  // Fetched as 64 bits so that the range test can refuse 2147483648, which narrowing would turn
  // negative.
  const auto number = it->get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(number);
}

constexpr std::string_view place_not_saved = "window place not saved";

}  // namespace

std::optional<PhysicalPosition> read_window_place(std::string_view text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  // Broken text parses to a discarded value instead of throwing, and that is no object either.
  if (!value.is_object()) return std::nullopt;
  const auto x = coordinate(value, "x");
  const auto y = coordinate(value, "y");
  if (!x || !y) return std::nullopt;
  return PhysicalPosition{*x, *y};
}

OrderedJson json_of(PhysicalPosition place) {
  OrderedJson value;
  value["x"] = place.x;
  value["y"] = place.y;
  return value;
}

std::optional<PhysicalPosition> load_window_place(const std::filesystem::path& file) {
  return read_with_backup(file, read_window_place);
}

void save_window_place(const std::filesystem::path& file, PhysicalPosition place) {
  log_if_failed(place_not_saved, persist_json(file, json_of(place)));
}

WindowPlaceWriter::WindowPlaceWriter(std::filesystem::path file, const asio::any_io_executor& blocking,
                                     FailureLog& failures)
    : writer_(std::move(file), blocking), failures_(failures) {}

void WindowPlaceWriter::save(PhysicalPosition place) {
  // The callback holds the log, not this writer, so the log must outlive every queued write.
  writer_.save(json_of(place),
               [&failures = failures_](const Status& written) { log_if_failed(place_not_saved, written, failures); });
}

}  // namespace velaro
