#pragma once
// The setup step's portable half: where the settings live and how the one
// process-wide state is built from them.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "profiles/credential_backend.hpp"
#include "service/http_client.hpp"
#include "support/async_runtime.hpp"
#include "support/result.hpp"

namespace velaro {

// `$XDG_CONFIG_HOME/<application id>`, with `~/.config` when the variable is
// unset or not absolute. Fails when no home is known or when the path exists
// and is not a folder. Creates nothing.
Result<std::filesystem::path> resolve_config_folder(const std::optional<std::string>& xdg_config_home,
                                                    const std::optional<std::string>& home);
// The same, from the process environment.
Result<std::filesystem::path> resolve_config_folder();

// `$XDG_DATA_HOME/<application id>`, with `~/.local/share` when the variable
// is unset or not absolute; checked like the configuration folder.
Result<std::filesystem::path> resolve_data_folder(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home);
Result<std::filesystem::path> resolve_data_folder();

// The spending history's file in the data folder.
inline constexpr const char* history_file_name = "history.sqlite3";

struct LoadedSettings {
  WidgetPreferences preferences;
  std::filesystem::path preferences_path;
  ApiKeySettings key_settings;
  std::filesystem::path key_settings_path;
};

// Loads both settings files (never fails: backups, then defaults).
LoadedSettings load_settings(const std::filesystem::path& config_folder);

// Moves a key left under the legacy account into a first profile ("legacy API
// Key migration deferred" on standard error when that fails). The keyring may
// take seconds, so the work runs on the blocking pool; the profile list's
// locks are held throughout, so a change of the list waits for it. Commands
// that only read the list are held back by the caller until it is done.
Task<Status> migrate_legacy_key(AppState& state);

std::unique_ptr<AppState> build_app_state(LoadedSettings settings, std::shared_ptr<HttpClient> http_client,
                                          std::shared_ptr<CredentialBackend> credentials,
                                          asio::any_io_executor blocking);

}  // namespace velaro
