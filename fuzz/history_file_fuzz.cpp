// Arbitrary bytes as the spending history's file. Rules: opening it to read
// (the export) refuses or reads and never changes the file's bytes; opening it
// to write (the widget) ends with a usable file, the input either kept or set
// aside under another name with its bytes, or refuses and leaves the input as
// it was (a newer version's file); a reading written then reads
// back, or its failure marked the file damaged and the next opening sets it
// aside and takes the reading.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "history/history_database.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velaro;
using velaro::fuzz::require;

ReadingRows a_reading() {
  ReadingRows rows;
  rows.reading.read_at_ms = 1'740'967'200'000;  // 2025-03-03T02:00:00Z
  rows.reading.day = Date{std::chrono::year{2025} / 3 / 3};
  rows.reading.balance = 12.5;
  rows.days = {{rows.reading.day, 0.75}};
  return rows;
}

bool holds_the_reading(HistoryDatabase& database) {
  const auto days = database.days_of("fuzz-profile");
  return days && !days->empty() && days->back().last_balance == 12.5 && days->back().cost == 0.75;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const fs::path folder = fuzz::scratch_folder() / "history";
  const fs::path file = folder / "history.sqlite3";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  fuzz::write_bytes(file, bytes);

  if (auto read = HistoryDatabase::open_read_only(file); read && *read) {
    (void)(*read)->profiles();
    (void)(*read)->last_balances();
    (void)(*read)->days_of("fuzz-profile");
  }
  require(fuzz::read_bytes(file) == bytes, "reading the history changes nothing");

  int told = 0;
  const auto tell = [&told](std::string_view) { ++told; };
  {
    auto opened = HistoryDatabase::open(file, tell);
    std::size_t set_aside = 0;
    if (!opened) {
      // Refused and kept as it is: a newer version's file, left for that version.
      require(fuzz::read_bytes(file) == bytes, "a history file refused is kept as it was", opened.error());
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("history.sqlite3.damaged-")) ++set_aside;
      }
      require(set_aside == 0 && told == 0, "a history file refused is not set aside", opened.error());
      return 0;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("history.sqlite3.damaged-") && !name.ends_with("-wal")) {
        require(fuzz::read_bytes(entry.path()) == bytes, "the set-aside file keeps the input's bytes");
        ++set_aside;
      }
    }
    require(set_aside == static_cast<std::size_t>(told), "each file set aside is told once");

    HistoryDatabase& database = **opened;
    if (database.record("fuzz-profile", a_reading()) && holds_the_reading(database)) return 0;
    require(database.damaged(), "a reading that cannot be written means a damaged file");
  }
  auto again = HistoryDatabase::open(file, tell, "found while writing");
  require(again.ok(), "a damaged file is set aside at the next opening", again ? "" : again.error());
  require((*again)->record("fuzz-profile", a_reading()).ok() && holds_the_reading(**again),
          "the next opening takes the reading");
  return 0;
}
