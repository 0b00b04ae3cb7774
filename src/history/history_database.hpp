#pragma once
// The spending history's SQLite file. Used from one thread at a time (the
// store's writer, or the export): nothing here locks. Every failure is a
// value; a damaged file (not SQLite, failing its check, another program's
// tables) is set aside when opened for writing, and refused when opened to
// read. A file that cannot be used for now (a full disk, a read-only file or
// folder) or that a newer version wrote is kept as it is.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_rows.hpp"
#include "support/result.hpp"

struct sqlite3;

namespace velaro {

// The schema this program writes (`PRAGMA user_version`).
inline constexpr int history_schema_version = 1;

class HistoryDatabase {
 public:
  // Where the line that tells of a file set aside goes (the store also tells
  // through it, once, of a file it cannot open).
  using Tell = std::function<void(std::string_view line)>;

  // Opens `file` for writing, creating it and its folder as needed. A damaged
  // file is renamed to `<file>.damaged-<UTC time>` (one line through `tell`)
  // and a new one is started. Fails, with one line to tell and the file left
  // as it is, when the file cannot be used for now (a full disk, a read-only
  // file or folder, an I/O error: worth another try later) or was written by
  // a newer version. `known_damage`: an earlier use found the file damaged
  // (see damaged()), so it is set aside without a second look; some damage
  // passes every check at opening and shows only when written.
  static Result<std::unique_ptr<HistoryDatabase>> open(const std::filesystem::path& file, const Tell& tell,
                                                       const std::optional<std::string>& known_damage = std::nullopt);
  // Opens `file` only to read, changing nothing (a running widget may be
  // writing it). None when there is no file yet.
  static Result<std::unique_ptr<HistoryDatabase>> open_read_only(const std::filesystem::path& file);

  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // One transaction: the reading (replacing one of the same profile and
  // service day made less than a minute before), each day's cost (a later
  // figure replaces an earlier one), and, once per new service day, the
  // removal of every row older than 400 days before this reading's day: the
  // service day of the clock it was read on (see rows_of_reading), never a
  // date its answer gave.
  Status record(const std::string& profile_id, const ReadingRows& rows);
  Status forget_profile(const std::string& profile_id);

  // Every day known of the profile, oldest first.
  Result<std::vector<StoredDay>> days_of(const std::string& profile_id);
  // Every profile with a row, in no promised order.
  Result<std::vector<std::string>> profiles();
  Result<ProfileBalances> last_balances();
  // Runs `reads` in one read transaction: every read in it sees the file as
  // the first one found it, whatever another connection writes meanwhile.
  Status at_one_moment(const std::function<Status()>& reads);

  // A statement met a damaged file: the next open should look at it again.
  bool damaged() const { return damaged_; }

 private:
  explicit HistoryDatabase(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  bool damaged_ = false;
  std::optional<Date> last_pruned_day_;
};

}  // namespace velaro
