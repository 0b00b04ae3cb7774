#pragma once
// How long the balance lasts at the pace of the last seven days. Pure: the
// card, the panel and the low-balance warning all read it from a snapshot.

#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"

namespace velaro {

// Larger whole-day counts are written as this figure followed by "+".
inline constexpr double runway_days_shown = 999;

// Days the balance lasts at the average daily spending of the last 7 days,
// unrounded. None when the reading is not a fresh good one (status "ok"), or
// the balance or the 7-day spending is missing, not finite or negative, or
// the 7-day spending is zero (no pace to go by).
std::optional<double> runway_days(const BalanceSnapshot& snapshot);

// Whole days, rounded down so the estimate never promises more: "<1" under
// one day, "999+" above 999 days, else the count ("12").
std::string runway_figure(double days);

// The line shown for an estimate, in "en" or "zh-CN" (anything else reads
// as "zh-CN", like the preferences): "≈ 12 days at the 7-day pace".
std::string runway_line(double days, std::string_view language);

}  // namespace velaro
