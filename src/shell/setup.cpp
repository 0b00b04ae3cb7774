/*
 * Finds the user's configuration and data folders, loads the two settings files from the
 * configuration folder, and builds the AppState from them. Each folder function has two forms: one
 * takes the environment's values as arguments, the other reads them from the process and calls the
 * first. The result of load_settings is meant to be moved into build_app_state. migrate_legacy_key
 * comes after that, since it works on the finished state and its locks.
 */
#include "shell/setup.hpp"

#include <cstdlib>
#include <system_error>

#include "app/profile_list.hpp"
#include "build_settings.hpp"
#include "profiles/credential_store.hpp"
#include "profiles/settings_files.hpp"
#include "support/diagnostics.hpp"

namespace velaro {

namespace {

// Copies the value, because a later change of the environment may invalidate the pointer getenv
// returns. An unset variable gives none; one set to nothing gives an empty string, which
// resolve_user_folder passes over just like an unset one.
std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// `<base>/<application id>` where base is the variable's value, else
// `$HOME/<fallback under home>`, as the base-directory rules say.
Result<std::filesystem::path> resolve_user_folder(const std::optional<std::string>& xdg_variable,
                                                  const std::optional<std::string>& home, const char* under_home,
                                                  const std::string& what) {
  std::filesystem::path base;
  // A relative XDG_* value is invalid by the base-directory rules and is ignored.
  if (xdg_variable && !xdg_variable->empty() && std::filesystem::path(*xdg_variable).is_absolute()) {
    base = *xdg_variable;
  } else if (home && !home->empty() && std::filesystem::path(*home).is_absolute()) {
    // With no XDG variable, HOME=/home/u and ".config", base becomes /home/u/.config, and the
    // application id is appended below.
    base = std::filesystem::path(*home) / under_home;
  } else {
    return fail("no " + what + " folder: neither its XDG variable nor HOME is set");
  }
  std::filesystem::path folder = base / build::application_id;
  // The error_code overload keeps a failed lookup from throwing. A folder that does not exist yet
  // passes the check and its path is returned, so callers cannot assume it is there.
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    return fail(what + " folder " + folder.string() + " is not a folder");
  }
  return folder;
}

}  // namespace

Result<std::filesystem::path> resolve_config_folder(const std::optional<std::string>& xdg_config_home,
                                                    const std::optional<std::string>& home) {
  return resolve_user_folder(xdg_config_home, home, ".config", "configuration");
}

Result<std::filesystem::path> resolve_config_folder() {
  return resolve_config_folder(environment_variable("XDG_CONFIG_HOME"), environment_variable("HOME"));
}

Result<std::filesystem::path> resolve_data_folder(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home) {
  return resolve_user_folder(xdg_data_home, home, ".local/share", "data");
}

Result<std::filesystem::path> resolve_data_folder() {
  return resolve_data_folder(environment_variable("XDG_DATA_HOME"), environment_variable("HOME"));
}

LoadedSettings load_settings(const std::filesystem::path& config_folder) {
  LoadedSettings loaded;
  loaded.preferences_path = config_folder / "preferences.json";
  loaded.key_settings_path = config_folder / "api-key-profiles.json";
  loaded.preferences = load_preferences(loaded.preferences_path);
  loaded.key_settings = load_key_settings(loaded.key_settings_path);
  return loaded;
}

Task<Status> migrate_legacy_key(AppState& state) {
  // Both guards live until the coroutine returns, so they also cover the time it is suspended on
  // the blocking pool. The refresh lock is taken before the writer lock; taking them in the
  // opposite order elsewhere could deadlock.
  auto refreshing = co_await state.refresh_lock.acquire();
  auto writing = co_await state.key_settings_writer.acquire();
  // Without a credential store there is nothing to migrate, which counts as success.
  if (!state.credentials) co_return done();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  auto migrating = offload(state.blocking, [&state, settings = std::move(*current)]() mutable -> Status {
    if (auto migrated = migrate_legacy_api_key(*state.credentials, state.key_settings_path, settings); !migrated) {
      return migrated;
    }
    // Memory is replaced only after the migration succeeded, so a failed one leaves the key
    // settings in the state as they were.
    if (!state.key_settings.replace(settings)) return fail("API Key settings unavailable");
    return done();
  });
  Status migrated = co_await std::move(migrating);
  if (!migrated) write_diagnostic("legacy API Key migration deferred");
  co_return migrated;
}

std::unique_ptr<AppState> build_app_state(LoadedSettings settings, std::shared_ptr<HttpClient> http_client,
                                          std::shared_ptr<CredentialBackend> credentials,
                                          asio::any_io_executor blocking) {
  return std::make_unique<AppState>(std::move(settings.preferences), std::move(settings.preferences_path),
                                    std::move(settings.key_settings), std::move(settings.key_settings_path),
                                    std::move(http_client), std::move(credentials), std::move(blocking));
}

}  // namespace velaro
