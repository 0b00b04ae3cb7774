/*
 * Turns a balance snapshot into a status for a bar: a text, a tooltip, a class word and a
 * percentage, which json_of then lays out as JSON. bar_status takes its wording from panel_texts
 * and branches on the source: history figures are shown as old, while other snapshots get a class
 * word from their status and runway. A snapshot with an empty status returns early with a
 * placeholder.
 */
#include "app/bar_status.hpp"

#include <algorithm>
#include <cmath>

#include "app/panel_texts.hpp"
#include "service/runway.hpp"

namespace velaro {
namespace {

using namespace std::chrono;

// Under these many days left the bar says "critical", then "low": the marks
// the low-balance warning gives its notices at.
constexpr double critical_days = 1;
// Both marks are compared with a strict less-than: exactly 1 day left is "low", and exactly 3 days
// is "ok".
constexpr double low_days = 3;
// A full bar: a month's runway.
constexpr double full_days = 30;

// The order matters: connection and hidden figures come first, then a status that is not ok, so
// the runway is judged only on a good reading. An unknown runway counts as "ok".
std::string class_of(const BalanceSnapshot& snapshot, bool figures_shown, std::optional<double> runway) {
  if (snapshot.status == "not_connected") return "not-connected";
  if (!figures_shown) return snapshot.status == "stale" ? "stale" : "failure";
  if (snapshot.status != status_ok) return "stale";
  if (runway && *runway < critical_days) return "critical";
  if (runway && *runway < low_days) return "low";
  return "ok";
}

// The tooltip's facts on one line; the reading's clock time is left to the
// tooltip (the line says how old stale figures are instead).
std::string one_line(const PanelTexts& texts) {
  std::string line = texts.label;
  std::string_view body = texts.tooltip_body;
  while (!body.empty()) {
    const auto end = body.find('\n');
    const std::string_view fact = body.substr(0, end);
    // Both languages' prefixes are tested whatever the language in use, so this needs no language
    // argument but must follow the wording of panel_texts.
    if (!fact.starts_with("Read at ") && !fact.starts_with("读取于 ")) {
      line += " · ";
      line += fact;
    }
    // The last fact has no newline after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return line;
}

}  // namespace

std::string age_text(seconds age, std::string_view language) {
  const bool en = language == "en";
  // A reading dated after now gives a negative age, which is raised to 0 and reads as "just now".
  const auto minutes_old = std::max<long long>(0, duration_cast<minutes>(age).count());
  if (minutes_old < 1) return en ? "just now" : "刚刚";
  if (minutes_old < 60) return std::to_string(minutes_old) + (en ? " min ago" : " 分钟前");
  const auto hours_old = minutes_old / 60;
  // Hours run up to 47, so the day count starts at 2 and the plural "days" always fits; 50 hours
  // gives "2 days ago".
  if (hours_old < 48) return std::to_string(hours_old) + (en ? " h ago" : " 小时前");
  return std::to_string(hours_old / 24) + (en ? " days ago" : " 天前");
}

BarStatus bar_status(const BalanceSnapshot& snapshot, std::string_view language, WallTime now, minutes utc_offset,
                     StatusSource source) {
  const bool en = language == "en";
  BarStatus status;
  status.snapshot = snapshot;
  status.runway_days = runway_days(snapshot);
  if (snapshot.status.empty()) {
    // A key whose first reading is still on its way.
    status.text = en ? "No reading yet" : "尚未读取";
    status.tooltip = status.text;
    status.class_word = "stale";
    return status;
  }
  const auto read_at = parse_rfc3339(snapshot.updated_at);
  // Stays empty when updated_at does not parse; the texts below then leave the age out.
  const auto age = read_at ? std::optional(duration_cast<seconds>(now - *read_at)) : std::nullopt;
  if (source == StatusSource::history) {
    // Old figures, shown as old: the panel would show "Data expired" instead.
    BalanceSnapshot shown = snapshot;
    // Only the copy is marked ok, to get the figures' wording from panel_texts; status.snapshot
    // keeps the real status, which json_of reports.
    shown.status = status_ok;
    const PanelTexts texts = panel_texts(shown, language, now, utc_offset);
    status.figures_shown = snapshot.balance.has_value();
    status.text = status.figures_shown ? texts.label : (en ? "No reading yet" : "尚未读取");
    if (age) status.text += std::string(en ? " · read " : " · 读取于 ") + age_text(*age, language);
    status.text += en ? " · the widget is not running" : " · 悬浮窗未运行";
    status.tooltip = texts.tooltip_title + "\n" + texts.tooltip_body;
    status.class_word = status.figures_shown ? "stale" : "failure";
  } else {
    const PanelTexts texts = panel_texts(snapshot, language, now, utc_offset);
    status.figures_shown = shows_figures(snapshot, now);
    // Without figures the title says it all ("Not connected", "Invalid API Key").
    status.text = status.figures_shown ? one_line(texts) : texts.label;
    // one_line dropped the reading's clock time, so figures whose status is not ok get their age
    // here instead.
    if (status.figures_shown && snapshot.status != status_ok && age) {
      status.text += " (" + age_text(*age, language) + ")";
    }
    status.tooltip = texts.tooltip_title + "\n" + texts.tooltip_body;
    status.class_word = class_of(snapshot, status.figures_shown, status.runway_days);
  }
  if (status.runway_days) {
    // The clamp keeps the result within 0 to 100: 10 days gives 33, and 45 days gives 100.
    status.percentage = static_cast<int>(std::lround(std::clamp(*status.runway_days / full_days, 0.0, 1.0) * 100));
  }
  return status;
}

// Balance and today's cost become null when the figures are hidden, even if the snapshot holds
// them; the runway does not depend on that flag.
OrderedJson json_of(const BarStatus& status) {
  const auto number = [](std::optional<double> value) { return value ? OrderedJson(*value) : OrderedJson(nullptr); };
  const BalanceSnapshot& figures = status.snapshot;
  return {
      {"text", status.text},
      {"alt", status.class_word},
      {"tooltip", status.tooltip},
      {"class", status.class_word},
      {"percentage", status.percentage},
      {"balance", status.figures_shown ? number(figures.balance) : OrderedJson(nullptr)},
      {"unit", figures.unit},
      {"todayCost", status.figures_shown ? number(figures.today_cost) : OrderedJson(nullptr)},
      {"runwayDays", number(status.runway_days)},
      {"asOfDate", figures.as_of_date == Date{} ? OrderedJson(nullptr) : OrderedJson(format_date(figures.as_of_date))},
      {"updatedAt", figures.updated_at.empty() ? OrderedJson(nullptr) : OrderedJson(figures.updated_at)},
      {"status", figures.status}};
}

}  // namespace velaro
