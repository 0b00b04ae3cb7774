#pragma once
// Readings and raw SQLite access for the history's tests.

#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_rows.hpp"
#include "profiles/models.hpp"

namespace velaro::testing {

inline Date day(const char* text) { return *parse_date(text); }

// A good reading made at `time` (RFC 3339) whose daily list is `days`.
inline BalanceSnapshot reading_at(const char* time, double balance, std::vector<DailyCost> days,
                                  const char* as_of = "2025-03-03", const char* unit = "USD") {
  BalanceSnapshot snapshot;
  snapshot.status = std::string(status_ok);
  snapshot.balance = balance;
  snapshot.unit = unit;
  snapshot.today_cost = 0.25;
  snapshot.today_requests = 3;
  snapshot.as_of_date = day(as_of);
  snapshot.updated_at = time;
  snapshot.daily_costs = std::move(days);
  return snapshot;
}

// Runs one statement on the file with its own connection; gives the first
// column of the first row as text ("" when none), or "error: ..." on failure.
inline std::string query_file(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    answer = "error: cannot open";
  } else {
    // The store's own connection may still be closing on the blocking pool.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      answer = std::string("error: ") + sqlite3_errmsg(db);
    } else {
      const int code = sqlite3_step(statement);
      if (code == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
        answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      } else if (code != SQLITE_ROW && code != SQLITE_DONE) {
        answer = std::string("error: ") + sqlite3_errmsg(db);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return answer;
}

// A tmpfs of its own, small enough to fill, for a full disk and a read-only
// filesystem met by a real file. Mounting needs root (the tests run as root);
// where it is refused, why() says so and the test skips.
class SmallFilesystem {
 public:
  SmallFilesystem(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallFilesystem() {
    // Detached: a connection still closing on the blocking pool keeps it busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return at_; }

  // Takes every free byte; true once a write has met a full filesystem.
  bool fill() {
    std::FILE* filler = std::fopen((at_ / "filler").c_str(), "wb");
    if (!filler) return false;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(512, '\0');
    bool full = false;
    while (!full) full = std::fwrite(block.data(), 1, block.size(), filler) != block.size();
    full = full && errno == ENOSPC;
    std::fclose(filler);
    return full;
  }
  void make_room() { std::filesystem::remove(at_ / "filler"); }

  bool set_read_only(bool read_only) {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | (read_only ? MS_RDONLY : 0), nullptr) == 0;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace velaro::testing
