#include "history/history_store.hpp"

#include <utility>

#include <asio/post.hpp>

#include "support/diagnostics.hpp"
#include "support/failure_log.hpp"

namespace velaro {

// Touched only on the strand.
struct HistoryStore::Writer {
  std::filesystem::path file;
  HistoryDatabase::Tell tell;
  std::unique_ptr<HistoryDatabase> database;
  // What a use of the file met that showed it damaged.
  std::optional<std::string> damage;
  // The file could not be opened, and that was told: not again at every
  // reading, only after it has opened once more.
  bool told_unopened = false;

  HistoryDatabase* open() {
    if (!database) {
      auto opened = HistoryDatabase::open(file, tell, damage);
      if (!opened) {
        if (!std::exchange(told_unopened, true) && tell) tell(opened.error());
        return nullptr;
      }
      damage.reset();
      told_unopened = false;
      database = std::move(*opened);
    }
    return database.get();
  }

  // A failed step is told once; a file found damaged is set aside at the
  // next use.
  template <class T>
  void after(const Result<T>& outcome) {
    if (outcome) return;
    log_failure("spending history not kept", outcome.error());
    if (database && database->damaged()) {
      damage = outcome.error();
      database.reset();
    }
  }
};

HistoryDatabase::Tell HistoryStore::default_tell() {
  return [](std::string_view line) { write_diagnostic(line); };
}

HistoryStore::HistoryStore(std::filesystem::path file, const asio::any_io_executor& blocking,
                           HistoryDatabase::Tell tell)
    : writer_(std::make_shared<Writer>(Writer{std::move(file), std::move(tell), nullptr, std::nullopt, false})),
      writes_(asio::make_strand(blocking)) {}

const std::filesystem::path& HistoryStore::file() const { return writer_->file; }

void HistoryStore::record(const std::string& profile_id, const BalanceSnapshot& snapshot) {
  auto rows = rows_of_reading(snapshot, std::chrono::system_clock::now());
  if (!rows) return;
  asio::post(writes_, [writer = writer_, profile_id, rows = std::move(*rows)] {
    if (HistoryDatabase* database = writer->open()) writer->after(database->record(profile_id, rows));
  });
}

void HistoryStore::forget_profile(std::string profile_id) {
  asio::post(writes_, [writer = writer_, profile_id = std::move(profile_id)] {
    if (HistoryDatabase* database = writer->open()) writer->after(database->forget_profile(profile_id));
  });
}

Task<BalanceHistory> HistoryStore::balance_history(std::string profile_id) {
  // Named rather than temporary (see offload).
  auto reading = offload(asio::any_io_executor(writes_), [writer = writer_, profile_id]() {
    std::vector<StoredDay> days;
    if (HistoryDatabase* database = writer->open()) {
      auto read = database->days_of(profile_id);
      writer->after(read);
      if (read) days = std::move(*read);
    }
    return shape_balance_history(profile_id, days, service_day());
  });
  co_return co_await std::move(reading);
}

Task<ProfileBalances> HistoryStore::profile_balances() {
  auto reading = offload(asio::any_io_executor(writes_), [writer = writer_]() {
    ProfileBalances balances;
    if (HistoryDatabase* database = writer->open()) {
      auto read = database->last_balances();
      writer->after(read);
      if (read) balances = std::move(*read);
    }
    return balances;
  });
  co_return co_await std::move(reading);
}

}  // namespace velaro
