/*
 * Turns settings records into files and back. A save builds the whole text first, puts it in a
 * sibling temporary file and swaps that in with two renames, reporting the first step that fails
 * as a Status. A load runs each candidate's text through a parser that yields a whole record or
 * none, and normalizes whatever comes out, defaults included.
 */
#include "profiles/settings_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "profiles/key_settings.hpp"
#include "support/diagnostics.hpp"

namespace velaro {
namespace fs = std::filesystem;

namespace {

// Only the last extension is replaced, and the dot is supplied: `preferences.json` with "json.tmp"
// loses `.json` and gains `.json.tmp`.
fs::path with_extension(const fs::path& path, const char* extension) {
  fs::path out = path;
  out.replace_extension(extension);
  return out;
}

// Closes the descriptor on every way out of a write.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A single write may take only part of the text, so the loop resumes at the offset reached. An
// interrupted call is retried; a zero return counts as failure, so the loop cannot spin without
// progress.
bool write_fully(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

fs::path temporary_path(const fs::path& path) { return with_extension(path, "json.tmp"); }
fs::path backup_path(const fs::path& path) { return with_extension(path, "json.bak"); }

int rename_file(const char* from, const char* to) { return std::rename(from, to); }

std::optional<std::string> read_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Inserting an empty buffer sets the failbit on `text`, so a zero-length file gives none, just
  // like an unreadable one, and the loaders move on to the backup.
  if (in.bad() || !text) return std::nullopt;
  return std::move(text).str();
}

Status persist_json(const fs::path& path, const OrderedJson& value, const RenameFile& rename) {
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return fail("failed to create settings directory");
  }

  std::string text;
  try {
    // Throws on invalid UTF-8, unlike `pretty_json`, which replaces it. No file has been opened
    // yet, so the old content stays as it was.
    text = value.dump(2);
  } catch (const nlohmann::json::exception&) {
    return fail("failed to serialize settings");
  }

  const fs::path temporary = temporary_path(path);
  const FileHandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail("failed to create temporary settings file");
  // The sync must come before the renames; otherwise a crash could leave the real name pointing at
  // content that never reached the disk.
  if (!write_fully(file.get(), text) || ::fsync(file.get()) != 0) return fail("failed to write settings");

  const fs::path backup = backup_path(path);
  struct stat target_status {};
  if (::stat(path.c_str(), &target_status) == 0) {
    std::remove(backup.c_str());
    if (rename(path.c_str(), backup.c_str()) != 0) return fail("failed to back up settings");
  }

  if (rename(temporary.c_str(), path.c_str()) != 0) {
    // Copied before the next rename, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    // Put the previous content back under the real name; it may be an older
    // backup when this write made none, which is still better than nothing.
    rename(backup.c_str(), path.c_str());
    return fail("failed to commit settings: " + reason);
  }
  return done();
}

Status persist_preferences(const fs::path& path, const WidgetPreferences& preferences) {
  return persist_json(path, json_of(preferences));
}

Status persist_key_settings(const fs::path& path, const ApiKeySettings& settings) {
  return persist_json(path, json_of(settings));
}

namespace {

// A record parsed whole, or none.
template <class Record>
auto parsed_by(Result<Record> (*parse)(std::string_view)) {
  return [parse](std::string_view text) -> std::optional<Record> {
    auto record = parse(text);
    if (!record) return std::nullopt;
    return std::move(record).value();
  };
}

}  // namespace

WidgetPreferences load_preferences(const fs::path& path) {
  // `value_or` yields a temporary, which the rvalue-only `normalized` requires.
  return read_with_backup(path, parsed_by(&parse_widget_preferences), "preferences recovered from backup")
      .value_or(WidgetPreferences{})
      .normalized();
}

ApiKeySettings load_key_settings(const fs::path& path) {
  return normalize_key_settings(
      read_with_backup(path, parsed_by(&parse_api_key_settings), "api key settings recovered from backup")
          .value_or(ApiKeySettings{}));
}

}  // namespace velaro
