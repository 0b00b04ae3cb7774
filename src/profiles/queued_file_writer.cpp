/*
 * Each save posts a job holding its own path, value and callback to a strand, so a queued write
 * never touches the writer object and may outlive it.
 */
#include "profiles/queued_file_writer.hpp"

#include <utility>

#include <asio/post.hpp>

#include "profiles/settings_files.hpp"

namespace velaro {

QueuedFileWriter::QueuedFileWriter(std::filesystem::path file, const asio::any_io_executor& blocking)
    : file_(std::move(file)), writes_(asio::make_strand(blocking)) {}

void QueuedFileWriter::save(OrderedJson value, Written written) {
  asio::post(writes_, [file = file_, value = std::move(value), written = std::move(written)] {
    const Status outcome = persist_json(file, value);
    if (written) written(outcome);
  });
}

}  // namespace velaro
