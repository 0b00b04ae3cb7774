// The writer and checker behind scripts/history-soak.sh: readings written to
// the spending history through the program's own database code, the writer
// killed with SIGKILL at random moments, then the file opened again the way
// the program opens it.
//
//   velaro_history_soak write <folder> <first>   readings first, first+1, ...
//                                                until killed; logs "write N"
//                                                before and "wrote N" after
//                                                each reading's commit
//   velaro_history_soak check <folder> <log>     the file opens without being
//                                                set aside and holds every
//                                                reading up to the last one
//                                                written, and the one being
//                                                written or not; prints
//                                                "ok <next reading>"
//
// Reading N is made on service day 2025-01-01 + N with balance N and that
// day's cost N, one reading per day, so the 400-day pruning keeps the last
// 401 of them.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "history/history_database.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velaro;

constexpr const char* profile = "0b7e3d2a-1c4f-4a8e-9b6d-5f0e1a2b3c4d";

Date day_of(long n) { return Date{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1} + std::chrono::days{n}}; }

ReadingRows reading_of(long n) {
  ReadingRows rows;
  rows.reading.read_at_ms = unix_ms(WallTime{std::chrono::sys_days{day_of(n)}} + std::chrono::hours{2});
  rows.reading.day = day_of(n);
  rows.reading.balance = static_cast<double>(n);
  rows.reading.today_cost = static_cast<double>(n);
  rows.reading.today_requests = static_cast<std::uint64_t>(n);
  rows.days = {{day_of(n), static_cast<double>(n)}};
  return rows;
}

// Straight to the file descriptor: a killed writer leaves every line it wrote.
void log_line(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

int write_readings(const fs::path& folder, long first) {
  auto opened = HistoryDatabase::open(folder / "history.sqlite3", [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  if (!opened) {
    std::fprintf(stderr, "cannot open: %s\n", opened.error().c_str());
    return 1;
  }
  // The check found the reading before `first` in the file, though its own
  // writer may have been killed before it could log so.
  if (first > 0) log_line("wrote " + std::to_string(first - 1));
  for (long n = first;; ++n) {
    log_line("write " + std::to_string(n));
    if (auto written = (*opened)->record(profile, reading_of(n)); !written) {
      std::fprintf(stderr, "reading %ld not written: %s\n", n, written.error().c_str());
      return 1;
    }
    log_line("wrote " + std::to_string(n));
  }
}

int check(const fs::path& folder, const fs::path& log) {
  long wrote = -1;
  long writing = -1;
  std::ifstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    long n = 0;
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::from_chars(line.data() + space + 1, line.data() + line.size(), n);
    if (line.starts_with("write ")) writing = n;
    if (line.starts_with("wrote ")) wrote = n;
  }
  bool set_aside = false;
  auto opened = HistoryDatabase::open(folder / "history.sqlite3", [&](std::string_view line) {
    set_aside = true;
    std::printf("set aside: %.*s\n", static_cast<int>(line.size()), line.data());
  });
  if (!opened || set_aside) {
    std::printf("the history could not be opened again%s\n", opened ? "" : (": " + opened.error()).c_str());
    return 1;
  }
  auto days = (*opened)->days_of(profile);
  if (!days) {
    std::printf("the history cannot be read: %s\n", days.error().c_str());
    return 1;
  }
  // The last reading kept: the one being written, or the one before it.
  long last = -1;
  if (!days->empty()) {
    last = (std::chrono::sys_days{days->back().date} - std::chrono::sys_days{day_of(0)}).count();
  }
  if (last != wrote && !(last == writing && writing == wrote + 1)) {
    std::printf("lost: the last reading kept is %ld, the last written %ld, the one being written %ld\n", last, wrote,
                writing);
    return 1;
  }
  // Every reading before it, back to the pruning's edge, with its figures.
  const long oldest = std::max(0L, last - history_kept_days);
  if (static_cast<long>(days->size()) != last - oldest + 1) {
    std::printf("lost: %zu days kept where %ld were written\n", days->size(), last - oldest + 1);
    return 1;
  }
  for (long n = oldest; n <= last; ++n) {
    const StoredDay& day = (*days)[static_cast<std::size_t>(n - oldest)];
    if (day.date != day_of(n) || day.cost != static_cast<double>(n) || day.last_balance != static_cast<double>(n)) {
      std::printf("lost: reading %ld reads back as %s, cost %g, balance %g\n", n, format_date(day.date).c_str(),
                  day.cost.value_or(-1), day.last_balance.value_or(-1));
      return 1;
    }
  }
  std::printf("ok %ld %s\n", last + 1, last == wrote ? "after-commit" : "commit-landed-before-its-log-line");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc == 4 && command == "write") return write_readings(argv[2], std::stol(argv[3]));
  if (argc == 4 && command == "check") return check(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s write <folder> <first> | check <folder> <log>\n", argv[0]);
  return 2;
}
