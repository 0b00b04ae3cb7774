#include "shell/setup.hpp"

#include <cstdlib>
#include <system_error>

#include "app/profile_list.hpp"
#include "build_settings.hpp"
#include "profiles/credential_store.hpp"
#include "profiles/settings_files.hpp"
#include "support/diagnostics.hpp"

namespace velaro {

Result<std::filesystem::path> resolve_config_folder(const std::optional<std::string>& xdg_config_home,
                                                    const std::optional<std::string>& home) {
  std::filesystem::path base;
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (xdg_config_home && !xdg_config_home->empty() && std::filesystem::path(*xdg_config_home).is_absolute()) {
    base = *xdg_config_home;
  } else if (home && !home->empty() && std::filesystem::path(*home).is_absolute()) {
    base = std::filesystem::path(*home) / ".config";
  } else {
    return fail("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  }
  std::filesystem::path folder = base / build::application_id;
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
    return fail("configuration folder " + folder.string() + " is not a folder");
  }
  return folder;
}

Result<std::filesystem::path> resolve_config_folder() {
  const auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  return resolve_config_folder(variable("XDG_CONFIG_HOME"), variable("HOME"));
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
  auto refreshing = co_await state.refresh_lock.acquire();
  auto writing = co_await state.key_settings_writer.acquire();
  if (!state.credentials) co_return done();
  auto current = current_key_settings(state);
  if (!current) co_return fail(current.error());
  auto migrating = offload(state.blocking, [&state, settings = std::move(*current)]() mutable -> Status {
    if (auto migrated = migrate_legacy_api_key(*state.credentials, state.key_settings_path, settings); !migrated) {
      return migrated;
    }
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
