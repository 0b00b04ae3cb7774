#include "service/runway.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velaro {
namespace {

constexpr std::int64_t days_in_pace = 7;
constexpr double units_per_amount = 1e6;
// Whole units up to this stay exact in a double and, times the pace, in 64 bits
// (and in the page's numbers, which are doubles).
constexpr double largest_exact_units = 9'007'199'254'740'992.0 / days_in_pace;

bool is_amount(const std::optional<double>& value) { return value && std::isfinite(*value) && *value >= 0; }

}  // namespace

std::optional<double> runway_days(const BalanceSnapshot& snapshot) {
  if (snapshot.status != status_ok) return std::nullopt;
  if (!is_amount(snapshot.balance) || !is_amount(snapshot.last7_days_cost)) return std::nullopt;
  if (*snapshot.last7_days_cost == 0) return std::nullopt;
  const double balance = *snapshot.balance;
  const double spent = *snapshot.last7_days_cost;
  // The amounts are decimal ("0.70" left, "4.90" spent in a week: exactly one
  // day) but their doubles are not, and a quotient a hair under a whole count
  // would show a day less and warn a day early. Counted in whole micro-units
  // the whole days are exact.
  const double balance_units = std::round(balance * units_per_amount);
  const double spent_units = std::round(spent * units_per_amount);
  if (spent_units == 0 || balance_units > largest_exact_units || spent_units > largest_exact_units) {
    // Beyond whole micro-units the doubles hold no such digits anyway. A tiny
    // spending can overflow the quotient to infinity: still "999+".
    return days_in_pace * balance / spent;
  }
  const auto paced = static_cast<std::int64_t>(balance_units) * days_in_pace;
  const auto per_day = static_cast<std::int64_t>(spent_units);
  const std::int64_t whole = paced / per_day;
  const double days = static_cast<double>(whole) + static_cast<double>(paced % per_day) / static_cast<double>(per_day);
  // The part of a day must not round the count up to the next one.
  return std::min(days, std::nextafter(static_cast<double>(whole + 1), 0.0));
}

std::string runway_figure(double days) {
  if (days < 1) return "<1";
  const double whole = std::floor(days);
  if (whole > runway_days_shown) return std::to_string(static_cast<int>(runway_days_shown)) + "+";
  return std::to_string(static_cast<int>(whole));
}

std::string runway_line(double days, std::string_view language) {
  const std::string figure = runway_figure(days);
  if (language == "en") {
    if (days < 1) return "< 1 day at the 7-day pace";
    if (figure == "1") return "≈ 1 day at the 7-day pace";
    return "≈ " + figure + " days at the 7-day pace";
  }
  if (days < 1) return "按近 7 日用量可用不足 1 天";
  return "按近 7 日用量约可用 " + figure + " 天";
}

}  // namespace velaro
