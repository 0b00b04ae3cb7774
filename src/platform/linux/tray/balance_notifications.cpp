/*
 * Turns balance readings into desktop warnings about a key that is running low. A reading may
 * arrive on any thread; on_reading copies it to the event loop, where Shared::weigh updates the
 * record of warnings given, queues a save if that record changed, and sends a notification when a
 * new mark was reached. Clicking the notification activates an application action that leads back
 * to the `open_card` callback.
 */
#include "platform/linux/tray/balance_notifications.hpp"

#include "app/notification_state_file.hpp"
#include "platform/linux/glib/glib_handles.hpp"
#include "service/runway.hpp"
#include "support/diagnostics.hpp"

namespace velaro {
namespace {

// The name as the application's action map knows it; a notification has to refer to it with the
// "app." prefix, as "app.open-card".
constexpr const char* open_card_action = "open-card";

void on_open_card(GSimpleAction*, GVariant*, gpointer open_card) {
  (*static_cast<std::function<void()>*>(open_card))();
}

}  // namespace

// Lives as long as a posted reading may still need it.
struct BalanceNotifications::Shared {
  GApplication* application;
  // The file is synced on the blocking pool: the event loop never waits for a disk.
  std::unique_ptr<QueuedFileWriter> state_writer;
  AppState* state;
  // The action's signal handler holds a pointer to this member, so it must stay in place while the
  // action can be activated.
  std::function<void()> open_card;
  RunwayWarnings warnings;

  void weigh(const std::string& profile_id, const BalanceSnapshot& snapshot) {
    // Kept to compare with afterwards: both the new reading and the removal of profiles can change
    // the record, and an unchanged one is not written again.
    const RunwayWarnings before = warnings;
    const std::optional<int> mark = note_reading(warnings, profile_id, snapshot);
    // Without settings to compare with, nothing is forgotten.
    if (const auto settings = state->key_settings.copy()) forget_removed_profiles(warnings, *settings);
    if (warnings != before) {
      queue_runway_warnings(*state_writer, warnings, [](const Status& saved) {
        if (!saved) write_diagnostic("low-balance state not saved: " + saved.error());
      });
    }
    if (mark) send(profile_id, snapshot);
  }

  // Gives an empty name when there are no settings or the profile is no longer among them.
  std::string profile_name(const std::string& profile_id) const {
    if (const auto settings = state->key_settings.copy()) {
      for (const auto& profile : settings->profiles) {
        if (profile.id == profile_id) return profile.name;
      }
    }
    return {};
  }

  std::string language() const {
    const auto preferences = state->preferences.copy();
    return preferences ? preferences->language : default_language();
  }

  void send(const std::string& profile_id, const BalanceSnapshot& snapshot) const {
    const auto days = runway_days(snapshot);
    // A warning needs both figures for its text, so a reading that lacks either sends nothing.
    if (!days || !snapshot.balance) return;
    // GLib's notifications travel over the session bus; without one there is nobody to tell.
    if (!g_application_get_dbus_connection(application)) return;
    const RunwayWarningText text =
        runway_warning_text(*snapshot.balance, snapshot.unit, *days, profile_name(profile_id), language());
    const glib::Object<GNotification> notification(g_notification_new(text.title.c_str()));
    g_notification_set_body(notification.get(), text.body.c_str());
    g_notification_set_priority(notification.get(), G_NOTIFICATION_PRIORITY_HIGH);
    const std::string action = std::string("app.") + open_card_action;
    g_notification_set_default_action(notification.get(), action.c_str());
    // One per profile: the 1-day warning takes the place of the 3-day one.
    const std::string id = "low-balance-" + profile_id;
    g_application_send_notification(application, id.c_str(), notification.get());
  }
};

BalanceNotifications::BalanceNotifications(GApplication* application, AppState& state,
                                           const std::filesystem::path& config_folder, EventLoop& loop,
                                           std::function<void()> open_card)
    : shared_(std::make_shared<Shared>()), loop_(loop) {
  shared_->application = application;
  shared_->state = &state;
  shared_->open_card = std::move(open_card);
  const glib::Object<GSimpleAction> action(g_simple_action_new(open_card_action, nullptr));
  // The handler gets the address of a member of the heap-allocated Shared, not of `this`.
  g_signal_connect(action.get(), "activate", G_CALLBACK(on_open_card), &shared_->open_card);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
  const std::filesystem::path state_file = config_folder / notification_state_file_name;
  shared_->warnings = load_runway_warnings(state_file);
  shared_->state_writer = std::make_unique<QueuedFileWriter>(state_file, state.blocking);
  // Connected last, because weigh needs the state writer, and the warnings loaded from the file
  // keep it from repeating those given before a restart.
  reading_listener_ = state.readings.add(
      [this](const std::string& profile_id, const BalanceSnapshot& snapshot) { on_reading(profile_id, snapshot); });
}

BalanceNotifications::~BalanceNotifications() {
  // Done while shared_ is still alive, since the action's handler points into it.
  g_action_map_remove_action(G_ACTION_MAP(shared_->application), open_card_action);
  // Waits for a reading being told on a worker: none reaches `this` after.
  reading_listener_.reset();
}

void BalanceNotifications::on_reading(const std::string& profile_id, const BalanceSnapshot& snapshot) {
  // The id and the snapshot are copied because the references end with this call. The weak pointer
  // lets a reading still queued at destruction be dropped, while a successful lock keeps Shared
  // alive until weigh returns.
  loop_.post([weak = std::weak_ptr<Shared>(shared_), profile_id, snapshot] {
    if (auto shared = weak.lock()) shared->weigh(profile_id, snapshot);
  });
}

}  // namespace velaro
