#include "service/runway.hpp"

#include <cmath>

namespace velaro {
namespace {

constexpr double days_in_pace = 7;

bool is_amount(const std::optional<double>& value) { return value && std::isfinite(*value) && *value >= 0; }

}  // namespace

std::optional<double> runway_days(const BalanceSnapshot& snapshot) {
  if (snapshot.status != status_ok) return std::nullopt;
  if (!is_amount(snapshot.balance) || !is_amount(snapshot.last7_days_cost)) return std::nullopt;
  if (*snapshot.last7_days_cost == 0) return std::nullopt;
  // A tiny spending can overflow the quotient to infinity: still "999+".
  return *snapshot.balance / (*snapshot.last7_days_cost / days_in_pace);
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
