/*
 * Turns the stored history into one CSV text and writes it to a file or an already open stream.
 * All reading finishes before any output is opened, so a database that cannot be read leaves an
 * existing destination file untouched. Errors travel back as values, and the export step adds
 * which output failed.
 */
#include "history/history_export.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

#include "history/history_csv.hpp"
#include "history/history_database.hpp"

namespace velaro {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Status write_all(std::FILE* out, const std::string& text) {
  // The flush brings out errors that buffering would hide: a short text can be accepted whole by
  // fwrite and still fail to reach a full disk.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
    return fail(std::strerror(errno));
  }
  return done();
}

}  // namespace

std::map<std::string, std::string> profile_names(const ApiKeySettings& settings) {
  std::map<std::string, std::string> names;
  // emplace keeps the first name if an id is listed twice.
  for (const ApiKeyProfile& profile : settings.profiles) names.emplace(profile.id, profile.name);
  return names;
}

Result<std::string> history_export_text(const std::filesystem::path& database,
                                        const std::map<std::string, std::string>& names,
                                        const std::function<void()>& between_reads) {
  auto opened = HistoryDatabase::open_read_only(database);
  if (!opened) return fail(opened.error());
  std::vector<ProfileHistory> profiles;
  // A null pointer here means there is no file yet, which is not an error: profiles stays empty.
  if (*opened) {
    HistoryDatabase& history = **opened;
    // One moment of the file: a running widget may prune or remove a profile
    // between the reads.
    auto read = history.at_one_moment([&]() -> Status {
      auto ids = history.profiles();
      if (!ids) return fail(ids.error());
      if (between_reads) between_reads();
      for (const std::string& id : *ids) {
        auto days = history.days_of(id);
        if (!days) return fail(days.error());
        profiles.push_back({id, std::move(*days)});
      }
      return done();
    });
    if (!read) return fail(read.error());
  }
  return history_csv(profiles, names);
}

Status export_history(const std::filesystem::path& database, const std::map<std::string, std::string>& names,
                      const std::optional<std::filesystem::path>& destination, std::FILE* standard_output) {
  auto text = history_export_text(database, names);
  if (!text) return fail(text.error());
  if (!destination) {
    if (auto written = write_all(standard_output, *text); !written) {
      return fail("cannot write the history to standard output: " + written.error());
    }
    return done();
  }
  // "wb" empties an existing file at once, so a write that fails later leaves it cut short.
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(destination->c_str(), "wb"));
  if (!file) return fail("cannot write " + destination->string() + ": " + std::strerror(errno));
  if (auto written = write_all(file.get(), *text); !written) {
    return fail("cannot write " + destination->string() + ": " + written.error());
  }
  // Closed by hand because the deleter drops fclose's result; release() gives up ownership first,
  // so the file is not closed twice.
  if (std::fclose(file.release()) != 0)
    return fail("cannot write " + destination->string() + ": " + std::strerror(errno));
  return done();
}

}  // namespace velaro
