#pragma once
// The spending history's one writer. Every write and read runs on one strand
// of the blocking pool, in the order asked, so the caller never waits for the
// disk and the file has one writer. The file is opened at the first use; a
// store that cannot open its file says so once and goes on without it,
// trying again at each use: readings are dropped meanwhile and the history
// reads as empty.

#include <filesystem>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "history/history_database.hpp"
#include "history/history_rows.hpp"
#include "support/async_runtime.hpp"

namespace velaro {

class HistoryStore {
 public:
  HistoryStore(std::filesystem::path file, const asio::any_io_executor& blocking,
               HistoryDatabase::Tell tell = default_tell());

  // From any thread; returns at once. A failed reading leaves nothing.
  void record(const std::string& profile_id, const BalanceSnapshot& snapshot);
  // From any thread; returns at once. Runs after the writes asked before it.
  void forget_profile(std::string profile_id);

  // After the writes asked before them.
  Task<BalanceHistory> balance_history(std::string profile_id);
  Task<ProfileBalances> profile_balances();

  const std::filesystem::path& file() const;

  static HistoryDatabase::Tell default_tell();

 private:
  struct Writer;
  std::shared_ptr<Writer> writer_;
  asio::strand<asio::any_io_executor> writes_;
};

}  // namespace velaro
