#pragma once
// Readings and raw SQLite access for the history's tests.

#include <sqlite3.h>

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

}  // namespace velaro::testing
