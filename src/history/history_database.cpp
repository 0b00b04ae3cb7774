#include "history/history_database.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

#include "support/unicode.hpp"

namespace velaro {
namespace {

// Lost only by a power failure, never by a process that is killed: the
// write-ahead log is synced at checkpoints, not at every commit.
constexpr const char* connection_settings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

// Version N to N+1; each runs in the transaction that also sets user_version.
constexpr const char* migrations[] = {
    // 0 -> 1: the first schema.
    "CREATE TABLE readings ("
    "  profile_id TEXT NOT NULL,"
    "  read_at INTEGER NOT NULL,"  // Unix time, milliseconds
    "  day TEXT NOT NULL,"         // the service's day, YYYY-MM-DD
    "  balance REAL NOT NULL,"
    "  unit TEXT NOT NULL,"
    "  today_cost REAL,"
    "  today_requests INTEGER,"
    "  PRIMARY KEY (profile_id, read_at)) WITHOUT ROWID;"
    "CREATE INDEX readings_by_day ON readings (profile_id, day, read_at);"
    "CREATE TABLE daily_costs ("
    "  profile_id TEXT NOT NULL,"
    "  day TEXT NOT NULL,"
    "  cost REAL NOT NULL,"
    "  PRIMARY KEY (profile_id, day)) WITHOUT ROWID;",
};
static_assert(std::size(migrations) == history_schema_version);

bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement; a failure marks the file damaged where it is.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql, bool* damaged = nullptr) : damaged_(damaged) {
    sqlite3_stmt* prepared = nullptr;
    code_ = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
    statement_.reset(prepared);
    note(code_);
  }

  bool ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW || code_ == SQLITE_DONE; }
  int code() const { return code_; }
  std::string error() const { return std::string("history database: ") + sqlite3_errstr(code_); }

  Statement& bind(int index, const std::string& text) {
    if (ok())
      note(sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    if (ok()) note(sqlite3_bind_int64(statement_.get(), index, value));
    return *this;
  }
  Statement& bind(int index, double value) {
    if (ok()) note(sqlite3_bind_double(statement_.get(), index, value));
    return *this;
  }
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    if (ok()) note(sqlite3_bind_null(statement_.get(), index));
    return *this;
  }

  // True while rows come; false at the end or on a failure (see ok()).
  bool step() {
    if (!ok()) return false;
    code_ = sqlite3_step(statement_.get());
    note(code_);
    return code_ == SQLITE_ROW;
  }
  Status run() {
    while (step()) {}
    if (!ok()) return fail(error());
    return done();
  }

  std::string text(int column) const {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column)))
                 : std::string();
  }
  double real(int column) const { return sqlite3_column_double(statement_.get(), column); }
  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  bool null(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

 private:
  void note(int code) {
    code_ = code;
    if (damaged_ && is_damage(code)) *damaged_ = true;
  }

  bool* damaged_;
  int code_ = SQLITE_OK;
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement_;
};

// SQLite keeps whatever bytes a text column is given, and its check passes
// them. This program writes only UTF-8 (ids and units came from JSON); a row
// with other bytes was written by someone else and is passed over, so that no
// answer made of it carries them.
bool written_here(std::string_view text) { return decode_utf8(text).has_value(); }

Status execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return done();
  std::string text = std::string("history database: ") + (message ? message : sqlite3_errstr(code));
  sqlite3_free(message);
  return fail(text);
}

// Rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), begun_(execute(db, "BEGIN IMMEDIATE").ok()) {}
  ~Transaction() {
    if (begun_) (void)execute(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool begun() const { return begun_; }
  Status commit() {
    auto committed = execute(db_, "COMMIT");
    if (committed) begun_ = false;
    return committed;
  }

 private:
  sqlite3* db_;
  bool begun_;
};

// Why a file opened cannot serve, and what becomes of it. Only what was read
// of the file counts against it: SQLite calling it damaged or no database, a
// failed check, or a schema read whole that is not this program's. Anything
// else (a full disk, a read-only file or folder, an I/O error) may pass, and a
// newer version's file is that version's to keep.
struct Refusal {
  enum class Blame {
    none,   // kept; tried again at the next use
    file,   // set aside
    newer,  // kept, and left as it is
  };
  std::string why;
  Blame blame = Blame::none;
};

using Opened = std::variant<DatabaseHandle, Refusal>;

// A failed step's refusal: the file is to blame only for damage.
Refusal refusal_of(int code, const std::string& damaged_why) {
  if (is_damage(code)) return Refusal{damaged_why, Refusal::Blame::file};
  return Refusal{sqlite3_errstr(code)};
}

std::variant<std::int64_t, Refusal> single_integer(sqlite3* db, const char* sql, const char* damaged_why) {
  Statement query(db, sql);
  if (!query.step()) return refusal_of(query.ok() ? SQLITE_CORRUPT : query.code(), damaged_why);
  return query.integer(0);
}

// The checks both kinds of opening make: the file is SQLite and whole, and
// holds this program's history (or nothing yet). Gives the schema version.
std::variant<int, Refusal> inspect(sqlite3* db) {
  // The version first: it is in the header, and a newer version's file is
  // left as it is, whatever that version keeps in it.
  const auto read_version = single_integer(db, "PRAGMA user_version", "not an SQLite database, or damaged");
  if (const auto* refusal = std::get_if<Refusal>(&read_version)) return *refusal;
  const std::int64_t version = std::get<std::int64_t>(read_version);
  if (version > history_schema_version) {
    return Refusal{"written by a newer version (schema " + std::to_string(version) + ")", Refusal::Blame::newer};
  }
  // The version is any 32-bit number another program may have set.
  if (version < 0) {
    return Refusal{"its schema version " + std::to_string(version) + " is none of this program's",
                   Refusal::Blame::file};
  }
  // The full check, indexes and constraints too: the file is opened once per
  // run, and a damage found only at a write loses readings until it is found.
  Statement check(db, "PRAGMA integrity_check(1)");
  if (!check.step())
    return refusal_of(check.ok() ? SQLITE_CORRUPT : check.code(), "not an SQLite database, or damaged");
  if (check.text(0) != "ok") return Refusal{"damaged: " + check.text(0), Refusal::Blame::file};
  if (version == 0) {
    const auto tables = single_integer(db, "SELECT count(*) FROM sqlite_master", "its tables cannot be read");
    if (const auto* refusal = std::get_if<Refusal>(&tables)) return *refusal;
    if (std::get<std::int64_t>(tables) > 0) return Refusal{"it holds another program's tables", Refusal::Blame::file};
  }
  return static_cast<int>(version);
}

Status migrate(sqlite3* db, int from) {
  for (int version = from; version < history_schema_version; ++version) {
    Transaction transaction(db);
    if (!transaction.begun()) return fail("history database: cannot start the schema's change");
    if (auto changed = execute(db, migrations[version]); !changed) return changed;
    const std::string set_version = "PRAGMA user_version=" + std::to_string(version + 1);
    if (auto set = execute(db, set_version.c_str()); !set) return set;
    if (auto committed = transaction.commit(); !committed) return committed;
  }
  return done();
}

// Every table, index, view and trigger of a file, with the text that made it;
// else the failed step's code.
std::variant<std::string, int> schema_of(sqlite3* db) {
  Statement query(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  std::string schema;
  while (query.step()) schema += query.text(0) + " " + query.text(1) + " " + query.text(2) + "\n";
  if (!query.ok()) return query.code();
  return schema;
}

// What the migrations make of an empty file, worked out once in memory.
const std::string& expected_schema() {
  static const std::string schema = [] {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    DatabaseHandle db(raw);
    (void)migrate(db.get(), 0);
    const auto made = schema_of(db.get());
    return std::holds_alternative<std::string>(made) ? std::get<std::string>(made) : std::string();
  }();
  return schema;
}

// A file at this program's version holds exactly the schema the migrations
// make: another program's tables, or extra triggers and constraints on ours,
// would make the writes fail or mean something else.
std::optional<Refusal> check_schema(sqlite3* db) {
  const auto schema = schema_of(db);
  if (const int* code = std::get_if<int>(&schema)) return refusal_of(*code, "its tables cannot be read");
  if (expected_schema().empty()) return Refusal{"the schema this program writes cannot be made"};
  if (std::get<std::string>(schema) != expected_schema()) {
    return Refusal{"it holds another program's tables", Refusal::Blame::file};
  }
  return std::nullopt;
}

// SQLite takes a file only to read when it may not write it, and when the
// file's format is newer than it writes (as it finds once it has read the header).
Refusal read_only_refusal(const std::filesystem::path& file) {
  if (::access(file.c_str(), W_OK) != 0 || ::access(file.parent_path().c_str(), W_OK) != 0) {
    return Refusal{"it cannot be written: " + std::error_code(errno, std::generic_category()).message()};
  }
  return Refusal{"written by a newer version of SQLite", Refusal::Blame::newer};
}

Opened open_for_writing(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  DatabaseHandle db(raw);
  if (code != SQLITE_OK) return refusal_of(code, "not an SQLite database, or damaged");
  sqlite3_busy_timeout(db.get(), 2000);
  auto inspected = inspect(db.get());
  if (auto* refusal = std::get_if<Refusal>(&inspected)) return std::move(*refusal);
  if (sqlite3_db_readonly(db.get(), "main") == 1) return read_only_refusal(file);
  if (auto migrated = migrate(db.get(), std::get<int>(inspected)); !migrated) return Refusal{migrated.error()};
  if (auto refused = check_schema(db.get())) return std::move(*refused);
  if (auto set = execute(db.get(), connection_settings); !set) return Refusal{set.error()};
  return db;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Moves the file (and its write-ahead log, which belongs to it) out of the
// way under a name no earlier damaged file has.
Result<std::filesystem::path> set_aside(const std::filesystem::path& file) {
  const std::string base = file.string() + ".damaged-" + utc_stamp();
  std::filesystem::path aside = base;
  std::error_code error;
  for (int n = 2; std::filesystem::exists(aside, error); ++n) aside = base + "-" + std::to_string(n);
  if (std::rename(file.c_str(), aside.c_str()) != 0) {
    return fail("history database could not be set aside: " +
                std::error_code(errno, std::generic_category()).message());
  }
  const std::filesystem::path log = file.string() + "-wal";
  if (std::filesystem::exists(log, error)) std::filesystem::rename(log, aside.string() + "-wal", error);
  std::filesystem::remove(file.string() + "-shm", error);
  return aside;
}

}  // namespace

Result<std::unique_ptr<HistoryDatabase>> HistoryDatabase::open(const std::filesystem::path& file, const Tell& tell,
                                                               const std::optional<std::string>& known_damage) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail("history folder cannot be made: " + error.message());
  Opened opened =
      known_damage ? Opened(Refusal{"damaged: " + *known_damage, Refusal::Blame::file}) : open_for_writing(file);
  if (auto* refusal = std::get_if<Refusal>(&opened)) {
    if (refusal->blame == Refusal::Blame::newer) {
      return fail("history database " + file.string() + " was " + refusal->why +
                  "; it is left as it is, and no reading is kept in it");
    }
    if (refusal->blame == Refusal::Blame::none || !std::filesystem::exists(file, error)) {
      return fail("history database " + file.string() + " cannot be used now (" + refusal->why +
                  "); it is kept, and tried again at the next use");
    }
    auto aside = set_aside(file);
    if (!aside) return fail(aside.error());
    if (tell) {
      tell("history database " + file.string() + " could not be used (" + refusal->why + "); set aside as " +
           aside->string() + ", a new one is started");
    }
    opened = open_for_writing(file);
    if (auto* again = std::get_if<Refusal>(&opened)) return fail(again->why);
  }
  return std::unique_ptr<HistoryDatabase>(new HistoryDatabase(std::get<DatabaseHandle>(opened).release()));
}

Result<std::unique_ptr<HistoryDatabase>> HistoryDatabase::open_read_only(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::unique_ptr<HistoryDatabase>();
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  DatabaseHandle db(raw);
  if (code != SQLITE_OK) return fail(std::string("history database cannot be opened: ") + sqlite3_errstr(code));
  sqlite3_busy_timeout(db.get(), 2000);
  auto inspected = inspect(db.get());
  if (auto* refusal = std::get_if<Refusal>(&inspected)) return fail("history database cannot be read: " + refusal->why);
  // Nothing written yet: an empty history.
  if (std::get<int>(inspected) == 0) return std::unique_ptr<HistoryDatabase>();
  if (auto refused = check_schema(db.get())) return fail("history database cannot be read: " + refused->why);
  return std::unique_ptr<HistoryDatabase>(new HistoryDatabase(db.release()));
}

HistoryDatabase::~HistoryDatabase() { sqlite3_close_v2(db_); }

Status HistoryDatabase::record(const std::string& profile_id, const ReadingRows& rows) {
  Transaction transaction(db_);
  if (!transaction.begun()) return fail("history database: cannot start a write");
  const ReadingRow& reading = rows.reading;
  const std::string day = format_date(reading.day);
  const std::int64_t gap_ms = std::chrono::milliseconds(history_thinning_gap).count();
  // Thinned only within one service day, so that every day keeps its last
  // reading even while readings come closer than the gap around midnight.
  Statement thin(db_, "DELETE FROM readings WHERE profile_id = ?1 AND day = ?2 AND read_at > ?3 - ?4 AND read_at <= ?3",
                 &damaged_);
  if (auto thinned = thin.bind(1, profile_id).bind(2, day).bind(3, reading.read_at_ms).bind(4, gap_ms).run();
      !thinned) {
    return thinned;
  }
  // SQLite's integers end at 2^63 - 1; no day's requests come near it.
  std::optional<std::int64_t> requests;
  if (reading.today_requests) {
    requests = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*reading.today_requests, std::numeric_limits<std::int64_t>::max()));
  }
  Statement insert(db_,
                   "INSERT OR REPLACE INTO readings (profile_id, read_at, day, balance, unit, today_cost, "
                   "today_requests) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   &damaged_);
  if (auto inserted = insert.bind(1, profile_id)
                          .bind(2, reading.read_at_ms)
                          .bind(3, day)
                          .bind(4, reading.balance)
                          .bind(5, reading.unit)
                          .bind(6, reading.today_cost)
                          .bind(7, requests)
                          .run();
      !inserted) {
    return inserted;
  }
  for (const DailyCost& cost : rows.days) {
    Statement upsert(db_,
                     "INSERT INTO daily_costs (profile_id, day, cost) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (profile_id, day) DO UPDATE SET cost = excluded.cost",
                     &damaged_);
    if (auto kept = upsert.bind(1, profile_id).bind(2, format_date(cost.date)).bind(3, cost.cost).run(); !kept) {
      return kept;
    }
  }
  const bool prune = last_pruned_day_ != reading.day;
  if (prune) {
    const std::string cutoff =
        format_date(Date{std::chrono::sys_days{reading.day} - std::chrono::days{history_kept_days}});
    for (const char* sql : {"DELETE FROM readings WHERE day < ?1", "DELETE FROM daily_costs WHERE day < ?1"}) {
      Statement remove(db_, sql, &damaged_);
      if (auto removed = remove.bind(1, cutoff).run(); !removed) return removed;
    }
  }
  if (auto committed = transaction.commit(); !committed) return committed;
  if (prune) last_pruned_day_ = reading.day;
  return done();
}

Status HistoryDatabase::forget_profile(const std::string& profile_id) {
  Transaction transaction(db_);
  if (!transaction.begun()) return fail("history database: cannot start a write");
  for (const char* sql :
       {"DELETE FROM readings WHERE profile_id = ?1", "DELETE FROM daily_costs WHERE profile_id = ?1"}) {
    Statement remove(db_, sql, &damaged_);
    if (auto removed = remove.bind(1, profile_id).run(); !removed) return removed;
  }
  return transaction.commit();
}

Result<std::vector<StoredDay>> HistoryDatabase::days_of(const std::string& profile_id) {
  std::map<std::string, StoredDay> by_day;
  const auto day_of = [&](const std::string& text) -> StoredDay* {
    const auto date = parse_date(text);
    if (!date) return nullptr;
    auto [it, added] = by_day.try_emplace(text);
    if (added) it->second.date = *date;
    return &it->second;
  };
  Statement costs(db_, "SELECT day, cost FROM daily_costs WHERE profile_id = ?1", &damaged_);
  costs.bind(1, profile_id);
  while (costs.step()) {
    if (StoredDay* day = day_of(costs.text(0))) day->cost = costs.real(1);
  }
  if (!costs.ok()) return fail(costs.error());
  Statement balances(db_,
                     "SELECT day, balance, unit FROM readings AS r WHERE profile_id = ?1 AND read_at = "
                     "(SELECT max(read_at) FROM readings WHERE profile_id = ?1 AND day = r.day)",
                     &damaged_);
  balances.bind(1, profile_id);
  while (balances.step()) {
    std::string unit = balances.text(2);
    if (!written_here(unit)) continue;
    if (StoredDay* day = day_of(balances.text(0))) {
      day->last_balance = balances.real(1);
      day->unit = std::move(unit);
    }
  }
  if (!balances.ok()) return fail(balances.error());
  std::vector<StoredDay> days;
  days.reserve(by_day.size());
  for (auto& [text, day] : by_day) days.push_back(std::move(day));
  return days;
}

Result<std::vector<std::string>> HistoryDatabase::profiles() {
  Statement query(db_, "SELECT profile_id FROM daily_costs UNION SELECT profile_id FROM readings", &damaged_);
  std::vector<std::string> ids;
  while (query.step()) ids.push_back(query.text(0));
  if (!query.ok()) return fail(query.error());
  return ids;
}

Result<ProfileBalances> HistoryDatabase::last_balances() {
  Statement query(db_,
                  "SELECT profile_id, balance, unit, read_at FROM readings AS r WHERE read_at = "
                  "(SELECT max(read_at) FROM readings WHERE profile_id = r.profile_id)",
                  &damaged_);
  ProfileBalances found;
  while (query.step()) {
    std::string profile_id = query.text(0);
    std::string unit = query.text(2);
    if (!written_here(profile_id) || !written_here(unit)) continue;
    found.balances[std::move(profile_id)] = LastBalance{query.real(1), std::move(unit), from_unix_ms(query.integer(3))};
  }
  if (!query.ok()) return fail(query.error());
  return found;
}

Status HistoryDatabase::at_one_moment(const std::function<Status()>& reads) {
  if (auto begun = execute(db_, "BEGIN"); !begun) return begun;
  Status outcome = reads();
  // Nothing was written: ending the transaction either way only lets go of the moment.
  (void)execute(db_, outcome ? "COMMIT" : "ROLLBACK");
  return outcome;
}

}  // namespace velaro
