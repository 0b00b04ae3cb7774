#pragma once
// The one process-wide state. Every member is guarded on its own; plain locks
// are held only to copy a value in or out. Lock order: refresh_lock, then
// key_settings_writer, then key_settings (inside lookups), then snapshot_cache;
// preferences_writer, then preferences.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "history/history_store.hpp"
#include "profiles/credential_backend.hpp"
#include "profiles/models.hpp"
#include "service/http_client.hpp"
#include "service/snapshot_cache.hpp"
#include "support/async_lock.hpp"
#include "support/guarded.hpp"
#include "support/listener_list.hpp"
#include "support/monotonic_clock.hpp"
#include "widget/geometry_types.hpp"

namespace velaro {

struct AppState {
  AppState(WidgetPreferences loaded_preferences, std::filesystem::path preferences_file,
           ApiKeySettings loaded_key_settings, std::filesystem::path key_settings_file,
           std::shared_ptr<HttpClient> client, std::shared_ptr<CredentialBackend> credential_store,
           asio::any_io_executor blocking_pool, const MonotonicClock& clock = steady_monotonic_clock())
      : http_client(std::move(client)),
        preferences(std::move(loaded_preferences)),
        preferences_path(std::move(preferences_file)),
        key_settings(std::move(loaded_key_settings)),
        key_settings_path(std::move(key_settings_file)),
        snapshot_cache(clock),
        credentials(std::move(credential_store)),
        blocking(std::move(blocking_pool)),
        preference_changes(asio::make_strand(blocking)) {}

  const std::shared_ptr<HttpClient> http_client;
  Guarded<WidgetPreferences> preferences;
  const std::filesystem::path preferences_path;
  Guarded<ApiKeySettings> key_settings;
  const std::filesystem::path key_settings_path;
  // Held for the whole of a usage request and its bookkeeping.
  AsyncLock refresh_lock;
  SnapshotCache snapshot_cache;
  // Nobody is at the session (it is locked, or its screen saver runs): the
  // snapshot commands answer from memory and ask the service nothing.
  std::atomic<bool> session_away{false};
  // Told of every reading of the service as it is cached, on the thread that
  // made it: the panel's label, the low-balance warning and the spending
  // history listen.
  ListenerList<const std::string& /*profile_id*/, const BalanceSnapshot&> readings;
  // Told of every change of the preferences in memory (a language switch
  // from the page or the tray), on the thread that made it, with the change
  // made. Set once at start-up, before any command runs (the panel's label
  // listens).
  std::function<void(const WidgetPreferences& preferences)> on_preferences;
  // Told when a committed profile list changes the active profile (none: no
  // profile is active any more), on the committing thread; set like on_preferences.
  std::function<void(const std::optional<std::string>& active_profile_id)> on_active_profile;
  // The spending history, where the program keeps one (none in most tests):
  // it hears the readings through `readings` and forgets a removed profile.
  // Set once at start-up, before any command runs.
  std::shared_ptr<HistoryStore> history;
  ListenerHandle history_listener;
  Guarded<std::optional<WidgetGeometryState>> widget_geometry;
  Guarded<std::optional<WidgetMode>> drag_mode;
  // The system credential store; keys live only there.
  const std::shared_ptr<CredentialBackend> credentials;
  // Where the calls that may block (the credential store, file syncs) run, so
  // a slow keyring or disk never holds a worker or the event-loop thread.
  const asio::any_io_executor blocking;
  // The profile list has one writer at a time: held from the read of the list
  // to the end of its commit, never across a usage request.
  AsyncLock key_settings_writer;
  // Deactivations so far, counted under key_settings_writer. A deactivation
  // does not wait for refresh_lock, so it may land while a removal holds it;
  // the removal's undo then must not make the profile active again.
  std::uint64_t deactivations = 0;
  // The preferences have one writer at a time, held from the read of the
  // preferences to the end of their commit: the file gets the changes in the
  // order they were made, and the last one stays.
  AsyncLock preferences_writer;
  // Where preference changes start, one after another in the order asked, so
  // that they queue for preferences_writer in that order too.
  const asio::strand<asio::any_io_executor> preference_changes;
};

}  // namespace velaro
