#include "platform/linux/launch/xdg_autostart.hpp"

#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "build_settings.hpp"
#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {
namespace {

// The Exec key's quoting: a double-quoted argument with `"`, `` ` ``, `$` and
// `\` escaped (the key file adds its own escaping of `\` when it is written).
std::string exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A plain program name goes as it is; a path (or anything else) quoted.
std::string exec_value(const std::string& command) {
  const bool plain = !command.empty() && std::all_of(command.begin(), command.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.';
  });
  return plain ? command : exec_argument(command);
}

// The file a command word would run: itself when it names a path, else what
// PATH finds by that name.
std::optional<std::filesystem::path> program_of(const std::string& word) {
  if (word.empty()) return std::nullopt;
  if (word.find('/') != std::string::npos) return std::filesystem::path(word);
  const glib::String found(g_find_program_in_path(word.c_str()));
  if (!found) return std::nullopt;
  return std::filesystem::path(found.get());
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The first word of an Exec value (already free of the key file's escapes),
// unquoted as the desktop entry rules quote it.
std::optional<std::string> command_word(const char* exec) {
  gint argc = 0;
  gchar** parsed = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &parsed, nullptr)) return std::nullopt;
  const glib::Strings argv(parsed);
  return std::string(argc > 0 ? argv.get()[0] : "");
}

// Where the first word of an Exec value ends: what follows (the arguments,
// the field codes) is kept when the word is replaced.
std::size_t command_word_end(std::string_view exec) {
  std::size_t i = 0;
  while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
  char quote = 0;
  for (; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quote != 0) {
      if (c == '\\' && quote == '"' && i + 1 < exec.size()) {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '\\' && i + 1 < exec.size()) {
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      break;
    }
  }
  return i;
}

// Whether a command word names a copy of `executable` that is no longer
// there: its file name found nowhere in PATH, or a path to a file of that
// name that is gone (a build folder that moved, a copy removed).
bool names_a_gone_copy(const std::string& word, const std::filesystem::path& executable) {
  if (word.empty() || std::filesystem::path(word).filename() != executable.filename()) return false;
  const auto program = program_of(word);
  std::error_code error;
  return !program || (!std::filesystem::exists(*program, error) && !error);
}

glib::String desktop_string(GKeyFile* entry, const char* key) {
  return glib::String(g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr));
}

bool flag(GKeyFile* entry, const char* key, bool fallback) {
  glib::Error missing;
  const gboolean value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, missing.out());
  return missing ? fallback : value != FALSE;
}

}  // namespace

std::string autostart_command(const std::filesystem::path& executable) {
  std::string name = executable.filename().string();
  const auto found = program_of(name);
  if (!name.empty() && found && same_file(*found, executable)) return name;
  return executable.string();
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable)
    : folder_(std::move(autostart_folder)),
      entry_(folder_ / (std::string(build::application_id) + ".desktop")),
      executable_(std::move(executable)) {}

Result<std::optional<XdgAutostart::EntryState>> XdgAutostart::read_entry() const {
  std::error_code error;
  if (!std::filesystem::exists(entry_, error)) {
    if (error) return fail("autostart entry unreadable");
    return std::optional<EntryState>();
  }
  const glib::KeyFile entry(g_key_file_new());
  if (!g_key_file_load_from_file(entry.get(), entry_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return fail("autostart entry unreadable");
  }
  EntryState state;
  state.enabled =
      !flag(entry.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag(entry.get(), "X-GNOME-Autostart-enabled", true);
  const glib::String exec = desktop_string(entry.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
  const auto word = exec ? command_word(exec.get()) : std::nullopt;
  const auto program = word ? program_of(*word) : std::nullopt;
  state.starts_this_program = program && same_file(*program, executable_);
  // Mended: a command naming a copy of this program that is gone, or none at
  // all (the entry starts nothing). Any other command is the user's own.
  state.repoint =
      !state.starts_this_program && (!exec || (word && (word->empty() || names_a_gone_copy(*word, executable_))));
  return std::optional<EntryState>(state);
}

Result<bool> XdgAutostart::is_registered() {
  const auto entry = read_entry();
  if (!entry) return fail(entry.error());
  return *entry && (*entry)->enabled && (*entry)->starts_this_program;
}

AutostartCheck XdgAutostart::check_at_start() {
  const auto entry = read_entry();
  // An entry that cannot be read is left to the user, like one turned off.
  if (!entry || !*entry || !(*entry)->enabled) return AutostartCheck::off;
  if ((*entry)->starts_this_program) return AutostartCheck::starts_this_program;
  if (!(*entry)->repoint) return AutostartCheck::left_to_the_user;
  return repoint_entry() ? AutostartCheck::rewritten : AutostartCheck::stale;
}

Status XdgAutostart::repoint_entry() {
  const glib::KeyFile entry(g_key_file_new());
  if (!g_key_file_load_from_file(entry.get(), entry_.c_str(),
                                 static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                 nullptr)) {
    return fail("autostart entry unreadable");
  }
  const std::string command = autostart_command(executable_);
  const glib::String exec = desktop_string(entry.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
  const std::string_view old_exec = exec ? exec.get() : "";
  const std::string new_exec = exec_value(command) + std::string(old_exec.substr(command_word_end(old_exec)));
  g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, new_exec.c_str());
  // A TryExec naming the same gone copy would keep the session from starting it.
  const glib::String try_exec = desktop_string(entry.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
  if (try_exec && names_a_gone_copy(try_exec.get(), executable_)) {
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, command.c_str());
  }
  if (!g_key_file_save_to_file(entry.get(), entry_.c_str(), nullptr)) {
    return fail("failed to write the autostart entry");
  }
  return done();
}

Status XdgAutostart::register_program() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return fail("failed to create the autostart folder");
  const glib::KeyFile entry(g_key_file_new());
  const auto set = [&entry](const char* key, const std::string& value) {
    g_key_file_set_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP, key, value.c_str());
  };
  set(G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  set(G_KEY_FILE_DESKTOP_KEY_NAME, build::product_name);
  set(G_KEY_FILE_DESKTOP_KEY_EXEC, exec_value(autostart_command(executable_)));
  set(G_KEY_FILE_DESKTOP_KEY_ICON, build::application_id);
  g_key_file_set_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_boolean(entry.get(), G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", TRUE);
  // Saved through g_file_set_contents: written aside and renamed, never half an entry.
  glib::Error failure;
  if (!g_key_file_save_to_file(entry.get(), entry_.c_str(), failure.out())) {
    return fail("failed to write the autostart entry");
  }
  return done();
}

Status XdgAutostart::unregister_program() {
  std::error_code error;
  std::filesystem::remove(entry_, error);
  if (error) return fail("failed to remove the autostart entry");
  return done();
}

}  // namespace velaro
