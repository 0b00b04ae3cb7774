/*
 * Turns a series of runway estimates into one warning per downward crossing of a mark. For each
 * reading, note_reading looks up the mark remembered for the profile, lets next_runway_warning
 * decide from it, and writes the outcome back to the map. The map is the only state; the JSON
 * functions carry it to and from text.
 */
#include "app/runway_warnings.hpp"

#include <algorithm>
#include <cstdint>

#include "app/money_text.hpp"
#include "service/runway.hpp"
#include "support/strict_json.hpp"

namespace velaro {
namespace {

constexpr const char* warnings_key = "runwayWarnedBelow";

// The lowest mark the runway lies below, none at or above every mark.
std::optional<int> mark_below(double days) {
  // The lower mark is tested first, since 0.5 days lies below both. The comparisons are strict:
  // exactly 1 day gives 3, and exactly 3 days gives none.
  if (days < runway_last_mark) return runway_last_mark;
  if (days < runway_first_mark) return runway_first_mark;
  return std::nullopt;
}

bool is_mark(std::int64_t value) { return value == runway_first_mark || value == runway_last_mark; }

}  // namespace

// From nothing remembered, readings of 2.5, 0.8, 2.0 and 0.9 days warn for 3, warn for 1, stay
// silent while the remembered mark goes back to 3, then warn for 1 again.
RunwayWarningStep next_runway_warning(std::optional<int> warned_below, std::optional<double> days) {
  if (!days) return {std::nullopt, warned_below};
  const std::optional<int> below = mark_below(*days);
  if (!below) return {std::nullopt, std::nullopt};
  // Lower than ever warned: a new crossing. Otherwise at most a rise back
  // above a lower mark, which lets that mark warn again later.
  if (!warned_below || *below < *warned_below) return {below, below};
  return {std::nullopt, below};
}

std::optional<int> note_reading(RunwayWarnings& warnings, std::string_view profile_id,
                                const BalanceSnapshot& snapshot) {
  const auto found = warnings.find(profile_id);
  const std::optional<int> before = found == warnings.end() ? std::nullopt : std::optional<int>(found->second);
  const RunwayWarningStep step = next_runway_warning(before, runway_days(snapshot));
  // An empty mark removes the entry rather than storing a value, so that a profile missing from
  // the map can warn at its next crossing.
  if (step.warned_below) {
    warnings.insert_or_assign(std::string(profile_id), *step.warned_below);
  } else if (found != warnings.end()) {
    warnings.erase(found);
  }
  return step.warn_below;
}

// Profiles are matched by id, so a renamed one keeps its mark; an empty profile list clears the
// map.
void forget_removed_profiles(RunwayWarnings& warnings, const ApiKeySettings& settings) {
  std::erase_if(warnings, [&](const auto& remembered) {
    return std::ranges::none_of(settings.profiles,
                                [&](const ApiKeyProfile& profile) { return profile.id == remembered.first; });
  });
}

RunwayWarningText runway_warning_text(double balance, std::string_view unit, double days, std::string_view profile_name,
                                      std::string_view language) {
  const std::string runway = runway_line(days, language);
  const std::string name(profile_name);
  if (language == "en") {
    return {"Velaro balance running low", "Balance " + money_text(balance, unit) + " · " + runway + "\nKey: " + name};
  }
  return {"Velaro 余额即将用完", "余额 " + money_text(balance, unit) + " · " + runway + "\nKey：" + name};
}

OrderedJson json_of(const RunwayWarnings& warnings) {
  OrderedJson marks = OrderedJson::object();
  for (const auto& [profile_id, mark] : warnings) marks[profile_id] = mark;
  OrderedJson value;
  value[warnings_key] = std::move(marks);
  return value;
}

std::optional<RunwayWarnings> read_runway_warnings(std::string_view text) {
  const auto value = decode_strict_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  RunwayWarnings warnings;
  const auto marks = value->find(warnings_key);
  if (marks == value->end() || !marks->is_object()) return warnings;
  for (const auto& [profile_id, mark] : marks->items()) {
    // Each bad entry is dropped on its own and the others are kept. The mark is checked at 64
    // bits, before the cast, so a large number cannot be narrowed into a 1 or a 3.
    if (mark.is_number_integer() && is_mark(mark.get<std::int64_t>())) {
      warnings.emplace(profile_id, static_cast<int>(mark.get<std::int64_t>()));
    }
  }
  return warnings;
}

}  // namespace velaro
