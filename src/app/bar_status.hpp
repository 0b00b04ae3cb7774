#pragma once
// The figures for any bar (Waybar, polybar, i3blocks, Conky, tmux, a desktop's
// command-output widget): one line written as the panel's label and tooltip
// write them, and one JSON object in the shape Waybar's custom modules read,
// with the figures themselves under their bridge names for scripts. Pure.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"
#include "support/time.hpp"

namespace velaro {

// Where the figures come from: the running widget's reading, or, with no
// widget running, the last reading the spending history kept.
enum class StatusSource { widget, history };

struct BarStatus {
  std::string text;     // one line
  std::string tooltip;  // the panel's tooltip: its title, then a fact per line
  // One of: "ok", "low" (under 3 days left at the 7-day pace), "critical"
  // (under 1 day), "stale", "failure", "not-connected".
  std::string class_word;
  int percentage = 0;  // the runway's days out of 30, at most 100
  bool figures_shown = false;
  BalanceSnapshot snapshot;  // the figures behind it
  std::optional<double> runway_days;

  bool operator==(const BarStatus&) const = default;
};

// `snapshot` as the panel shows it now (a stale reading's figures until they
// expire), in "en" or "zh-CN"; a snapshot without a status is a key whose
// first reading has not come yet. From the history, the figures are shown with
// their age however old they are, and said to come from there.
BarStatus bar_status(const BalanceSnapshot& snapshot, std::string_view language, WallTime now,
                     std::chrono::minutes utc_offset, StatusSource source = StatusSource::widget);

// "just now", "12 min ago", "3 h ago", "2 days ago" (or in Chinese).
std::string age_text(std::chrono::seconds age, std::string_view language);

// {"text", "alt", "tooltip", "class", "percentage", "balance", "unit",
// "todayCost", "runwayDays", "asOfDate", "updatedAt", "status"}; `alt` is the
// class word too, for a bar's icons. Any text is valid JSON once dumped with
// replacement.
OrderedJson json_of(const BarStatus& status);

}  // namespace velaro
