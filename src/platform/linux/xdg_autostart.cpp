/*
 * Turns start at login on and off by writing and removing one desktop entry, and reads the state
 * back from that entry. No state is cached: is_registered parses the file on each call, so edits
 * made by a desktop's own settings tool count. Failures come back as results with a fixed message.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <glib.h>

#include <string>
#include <system_error>

#include "build_settings.hpp"

namespace velaro {
namespace {

// The Exec key's quoting: a double-quoted argument with `"`, `` ` ``, `$` and
// `\` escaped, and the key file's own escaping of `\` on top.
std::string exec_argument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Second pass, for the key file: the path /a$b is "/a\$b" after the first pass and "/a\\$b"
  // here.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

// entry_ is built from folder_, as the parameter has been moved from by then; folder_ must stay
// declared before entry_.
XdgAutostart::XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable)
    : folder_(std::move(autostart_folder)),
      entry_(folder_ / (std::string(build::application_id) + ".desktop")),
      executable_(std::move(executable)) {}

Result<bool> XdgAutostart::is_registered() {
  std::error_code error;
  if (!std::filesystem::exists(entry_, error)) {
    // A missing file sets no error, so an error here means the folder could not be examined.
    if (error) return fail("autostart entry unreadable");
    return false;
  }
  GKeyFile* entry = g_key_file_new();
  GError* failure = nullptr;
  const bool loaded = g_key_file_load_from_file(entry, entry_.c_str(), G_KEY_FILE_NONE, &failure);
  if (!loaded) {
    g_error_free(failure);
    g_key_file_free(entry);
    return fail("autostart entry unreadable");
  }
  // GLib returns FALSE for an absent or unparsable key as well as for a real false; only the error
  // tells them apart, and then the fallback applies.
  const auto flag = [entry](const char* key, bool fallback) {
    GError* missing = nullptr;
    const gboolean value = g_key_file_get_boolean(entry, G_KEY_FILE_DESKTOP_GROUP, key, &missing);
    if (missing) {
      g_error_free(missing);
      return fallback;
    }
    return value != FALSE;
  };
  // An entry with neither key counts as registered: not hidden by default, enabled by default.
  const bool registered = !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
  g_key_file_free(entry);
  return registered;
}

Status XdgAutostart::register_program() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return fail("failed to create the autostart folder");
  const std::string contents = std::string("[Desktop Entry]\n") + "Type=Application\n" +
                               "Name=" + build::product_name + "\n" + "Exec=" + exec_argument(executable_) + "\n" +
                               "Icon=" + build::application_id + "\n" + "Terminal=false\n" +
                               "X-GNOME-Autostart-enabled=true\n";
  GError* failure = nullptr;
  // GLib writes a temporary file and renames it over the entry, so a reader does not meet half an
  // entry.
  if (!g_file_set_contents(entry_.c_str(), contents.c_str(), static_cast<gssize>(contents.size()), &failure)) {
    g_error_free(failure);
    return fail("failed to write the autostart entry");
  }
  return done();
}

Status XdgAutostart::unregister_program() {
  std::error_code error;
  // Removing an entry that is not there sets no error, so unregistering twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error) return fail("failed to remove the autostart entry");
  return done();
}

}  // namespace velaro
