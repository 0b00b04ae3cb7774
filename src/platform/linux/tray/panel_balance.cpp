#include "platform/linux/tray/panel_balance.hpp"

#include <glib.h>

#include <optional>

#include "app/bar_status.hpp"
#include "app/panel_texts.hpp"
#include "app/snapshot_merge.hpp"
#include "platform/linux/glib/glib_timer.hpp"
#include "platform/linux/glib/local_time.hpp"

namespace velaro {
namespace {

class SystemPanelClock final : public PanelClock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  void wake_after(WallTime at, std::function<void()> due) override {
    // A whole second more: a coarse timer may wake within the second it is due.
    const auto left = std::chrono::ceil<std::chrono::seconds>(at - now());
    timer_.start_coarse(left + std::chrono::seconds{1}, std::move(due));
  }
  void cancel_wake() override { timer_.cancel(); }

 private:
  glib::Timer timer_;
};

}  // namespace

std::unique_ptr<PanelClock> system_panel_clock() { return std::make_unique<SystemPanelClock>(); }

// Touched only on the event loop's thread; lives as long as a posted change
// may still need it.
struct PanelBalance::Shared {
  AppState* state;
  GtkTray* tray;
  // What is on show, and whose key it is (none: no key is active).
  std::optional<BalanceSnapshot> last;
  std::optional<std::string> last_profile;
  // Stale figures go from the panel when they expire, as from the orb, even
  // when no reading comes (after failures the page asks only every half hour):
  // the clock wakes the panel then.
  std::unique_ptr<PanelClock> clock;
  // The bars' line as last told, and whom to tell.
  std::string published;
  std::function<void(const std::string&)> on_status;

  std::optional<std::string> active_profile() const {
    const auto settings = state->key_settings.copy();
    return settings ? settings->active_profile_id : std::nullopt;
  }

  bool is_active(const std::string& profile_id) const { return active_profile() == profile_id; }

  void note(const std::string& profile_id, BalanceSnapshot snapshot) {
    // A reading of a key that was switched away from meanwhile is not shown.
    if (!is_active(profile_id)) return;
    take(profile_id, std::move(snapshot));
    show();
  }

  // A passing failure keeps this key's last figures on show, as the orb does;
  // the first reading of another key starts afresh.
  void take(const std::string& profile_id, BalanceSnapshot reading) {
    last = merge_snapshot(last_profile == profile_id ? last : std::nullopt, std::move(reading));
    last_profile = profile_id;
  }

  // Read when it runs, not when it was told: a later change may be on its way.
  void follow_active_profile() {
    const auto profile_id = active_profile();
    if (!profile_id) {
      // What the card says without a key, and no reading's time: there is none.
      BalanceSnapshot none;
      none.status = "not_connected";
      last = std::move(none);
      last_profile.reset();
    } else if (auto cached = state->snapshot_cache.any_for(*profile_id)) {
      // A profile back after a removal that was undone.
      take(*profile_id, std::move(*cached));
    } else {
      // Its first reading follows; a bar hears of the switch now.
      last.reset();
      last_profile = profile_id;
      publish();
      return;
    }
    show();
  }

  std::string language() const {
    const auto preferences = state->preferences.copy();
    return preferences ? preferences->language : default_language();
  }

  void show() {
    publish();
    if (!last) return;
    const auto now = clock->now();
    tray->show_balance(panel_texts(*last, language(), now, local_utc_offset()));
    show_again_when_the_figures_expire(now);
  }

  std::string status_line() const {
    const BarStatus status = bar_status(last.value_or(BalanceSnapshot{}), language(), clock->now(), local_utc_offset());
    return json_of(status).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  }

  void publish() {
    std::string line = status_line();
    if (line == published) return;
    published = std::move(line);
    if (on_status) on_status(published);
  }

  void show_again_when_the_figures_expire(WallTime now) {
    clock->cancel_wake();
    if (!shows_figures(*last, now)) return;
    const auto expires = stale_figures_expire_at(*last);
    if (!expires) return;  // a good reading's figures do not expire
    clock->wake_after(*expires, [this] { show(); });
  }
};

PanelBalance::PanelBalance(AppState& state, EventLoop& loop, GtkTray& tray, std::unique_ptr<PanelClock> clock)
    : shared_(std::make_shared<Shared>()) {
  shared_->clock = std::move(clock);
  shared_->state = &state;
  shared_->tray = &tray;
  // The hooks of the preferences and the active profile outlive this object
  // (they are cleared with the state), so they hold the shared part weakly
  // and never `this`; so does the reading listener, whose posted calls may
  // run after this object is gone.
  const std::weak_ptr<Shared> weak = shared_;
  reading_listener_ =
      state.readings.add([weak, loop = &loop](const std::string& profile_id, const BalanceSnapshot& snapshot) {
        loop->post([weak, profile_id, snapshot] {
          if (auto shared = weak.lock()) shared->note(profile_id, snapshot);
        });
      });
  state.on_active_profile = [before = std::move(state.on_active_profile), weak,
                             loop = &loop](const std::optional<std::string>& profile_id) {
    if (before) before(profile_id);
    loop->post([weak] {
      if (auto shared = weak.lock()) shared->follow_active_profile();
    });
  };
  state.on_preferences = [before = std::move(state.on_preferences), weak,
                          loop = &loop](const WidgetPreferences& preferences) {
    if (before) before(preferences);
    loop->post([weak] {
      if (auto shared = weak.lock()) shared->show();
    });
  };
  // A start without an active profile says so from the first.
  shared_->follow_active_profile();
}

std::string PanelBalance::status_line() const { return shared_->status_line(); }

void PanelBalance::on_status_change(std::function<void(const std::string& line)> changed) {
  shared_->on_status = std::move(changed);
}

}  // namespace velaro
