#pragma once
// What the panel shows of a reading: the orb's compact text beside the tray
// icon, and a tooltip with the figures for the panels that draw no label.
// Pure: the page's orb and this agree through one table of cases
// (tests/cases/panel_label.json).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"
#include "support/time.hpp"

namespace velaro {

// How long a stale reading may still show its figures.
inline constexpr std::chrono::minutes stale_figures_shown_for{30};

// When a stale reading's figures stop being shown: 30 minutes after the good
// reading they come from. None for any other reading, or an unreadable time.
std::optional<WallTime> stale_figures_expire_at(const BalanceSnapshot& snapshot);

// Whether the reading's figures are shown rather than its status: a good
// reading with a balance, or a stale one that has not expired at `now`.
bool shows_figures(const BalanceSnapshot& snapshot, WallTime now);

// The card's short word for a status ("Temporarily unavailable"); a status
// it does not know reads like "unavailable".
std::string status_title(std::string_view status, std::string_view language);

struct PanelTexts {
  std::string label;          // beside the icon
  std::string tooltip_title;  // the balance, or the status word
  std::string tooltip_body;   // one fact per line

  bool operator==(const PanelTexts&) const = default;
};

// The panel's texts for `snapshot` in "en" or "zh-CN" (anything else reads as
// "zh-CN"). The reading's time is shown at `utc_offset` from UTC (the
// machine's own zone).
PanelTexts panel_texts(const BalanceSnapshot& snapshot, std::string_view language, WallTime now,
                       std::chrono::minutes utc_offset);

}  // namespace velaro
