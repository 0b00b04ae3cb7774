#pragma once
// When a reading warns that the balance is running out: once as the runway
// falls below 3 days and once more below 1 day, per profile, and not again
// for a mark until the runway has risen back above it. Pure.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"

namespace velaro {

// The marks, in days, from the highest down.
inline constexpr int runway_first_mark = 3;
inline constexpr int runway_last_mark = 1;

// The mark each profile's runway was last warned below; a profile whose
// runway is above every mark is absent.
using RunwayWarnings = std::map<std::string, int, std::less<>>;

struct RunwayWarningStep {
  // The mark just crossed downward, when the reading warns.
  std::optional<int> warn_below;
  // The lowest mark the runway is now below (what to remember), none above every mark.
  std::optional<int> warned_below;

  bool operator==(const RunwayWarningStep&) const = default;
};

// `warned_below`: what was remembered for the profile; `days`: the new
// reading's runway. A reading without an estimate (not fresh, no spending)
// changes nothing: it tells nothing about how long the money lasts.
RunwayWarningStep next_runway_warning(std::optional<int> warned_below, std::optional<double> days);

// Applies one reading of `profile_id` to `warnings`; gives the mark to warn
// about, if any.
std::optional<int> note_reading(RunwayWarnings& warnings, std::string_view profile_id, const BalanceSnapshot& snapshot);

// Drops what was remembered for profiles no longer in the list.
void forget_removed_profiles(RunwayWarnings& warnings, const ApiKeySettings& settings);

struct RunwayWarningText {
  std::string title;
  std::string body;

  bool operator==(const RunwayWarningText&) const = default;
};

// The notification's texts in "en" or "zh-CN" (anything else reads as
// "zh-CN"): the balance in its unit and the runway, then the profile's name.
RunwayWarningText runway_warning_text(double balance, std::string_view unit, double days, std::string_view profile_name,
                                      std::string_view language);

// The file form: {"runwayWarnedBelow": {"<profile id>": 3}}. Reading takes
// what it can from a JSON object: anything unreadable in it counts as never
// warned. None for a text that is no JSON object at all (cut short or damaged).
OrderedJson json_of(const RunwayWarnings& warnings);
std::optional<RunwayWarnings> read_runway_warnings(std::string_view text);

}  // namespace velaro
