#pragma once
// One writer for one small file of the program's own: each write is queued on
// the blocking pool and written the safe way (temporary file, sync, `.bak`),
// one at a time in the order asked, so the caller never waits for a disk and
// the last value asked for is the one the file keeps.

#include <filesystem>
#include <functional>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

class QueuedFileWriter {
 public:
  // Runs on a blocking-pool thread with the write's outcome.
  using Written = std::function<void(const Status&)>;

  QueuedFileWriter(std::filesystem::path file, const asio::any_io_executor& blocking);

  void save(OrderedJson value, Written written = nullptr);

 private:
  std::filesystem::path file_;
  asio::strand<asio::any_io_executor> writes_;
};

}  // namespace velaro
