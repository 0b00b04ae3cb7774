/*
 * Reads and writes the widget's place as a small JSON object with x and y. Loading gives either a
 * whole position or none, whatever the cause, and WindowPlaceWriter queues saves on a strand.
 */
#include "platform/linux/window_state_file.hpp"

#include <fstream>
#include <limits>
#include <sstream>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include "profiles/settings_files.hpp"

namespace velaro {
namespace {

std::optional<std::int32_t> coordinate(const nlohmann::json& value, const char* key) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  const auto number = it->get<std::int64_t>();
  // Checked in 64 bits before narrowing: 2147483648 is one past the 32-bit maximum and gives none
  // instead of wrapping.
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(number);
}

}  // namespace

std::optional<PhysicalPosition> load_window_place(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed or empty text yields a discarded value, which the object check
  // below turns into none.
  const auto value = nlohmann::json::parse(text.str(), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto x = coordinate(value, "x");
  const auto y = coordinate(value, "y");
  if (!x || !y) return std::nullopt;
  return PhysicalPosition{*x, *y};
}

void save_window_place(const std::filesystem::path& file, PhysicalPosition place) {
  OrderedJson value;
  value["x"] = place.x;
  value["y"] = place.y;
  (void)persist_json(file, value);
}

WindowPlaceWriter::WindowPlaceWriter(std::filesystem::path file, asio::any_io_executor blocking)
    : file_(std::move(file)), writes_(asio::make_strand(std::move(blocking))) {}

void WindowPlaceWriter::save(PhysicalPosition place) {
  // The path and place are copied because the write runs later, possibly after this writer is
  // gone.
  asio::post(writes_, [file = file_, place] { save_window_place(file, place); });
}

}  // namespace velaro
