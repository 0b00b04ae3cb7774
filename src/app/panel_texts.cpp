#include "app/panel_texts.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "service/runway.hpp"

namespace velaro {
namespace {

using namespace std::chrono;

struct StatusWords {
  std::string_view status;
  std::string_view en_title;
  std::string_view en_detail;
  std::string_view zh_title;
  std::string_view zh_detail;
};

// The card's status block, word for word (face/src/i18n/texts.ts).
constexpr StatusWords status_words[] = {
    {"ok", "Connected", "Balance data is synced.", "连接正常", "余额数据已同步。"},
    {"stale", "Data expired", "Refresh is unavailable. Check your network and retry.", "数据已过期",
     "暂时无法刷新，请检查网络后重试。"},
    {"unavailable", "Temporarily unavailable", "The network or site is unavailable. Retrying automatically.",
     "暂时无法读取", "网络或站点暂时不可用，将自动重试。"},
    {"invalid_key", "Invalid API Key", "Check the complete Key or create a new one on the main site.", "API Key 无效",
     "请检查 Key 是否完整，或在主站重新创建后再连接。"},
    {"access_denied", "Current IP is not allowed", "Update this Key's IP restrictions on the main site.",
     "当前 IP 不在 Key 白名单", "请在主站调整 Key 的 IP 限制后重试。"},
    {"key_disabled", "API Key disabled", "Enable or recreate the API Key on the main site.", "API Key 已停用",
     "请在主站启用或重新创建 API Key。"},
    {"format_changed", "Site response changed", "Updates stopped to avoid displaying an incorrect amount.",
     "站点响应格式已变化", "为避免显示错误金额，当前数据已停止更新。"},
    {"not_connected", "Not connected", "Enter a Velaro API Key.", "尚未连接", "请输入 Velaro API Key。"},
};

const StatusWords& words_for(std::string_view status) {
  for (const StatusWords& words : status_words) {
    if (words.status == status) return words;
  }
  return status_words[2];  // "unavailable"
}

bool is_amount(std::optional<double> value) { return value && std::isfinite(*value) && *value >= 0; }

std::string money(std::optional<double> value) { return is_amount(value) ? "$" + fixed_exact(*value, 2) : "--"; }

// "16:05" at `utc_offset`.
std::string clock_time(WallTime time, minutes utc_offset) {
  const auto local = floor<minutes>(time + utc_offset);
  const hh_mm_ss of_day{local - floor<days>(local)};
  // Sized for any two ints, which the compiler cannot rule out.
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(of_day.hours().count()),
                static_cast<int>(of_day.minutes().count()));
  return text;
}

std::string lines(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '\n';
    joined += part;
  }
  return joined;
}

}  // namespace

std::string fixed_exact(double value, int decimals) {
  // The exact decimal expansion of the double (glibc prints every digit),
  // then rounded here: printf itself breaks exact ties to even.
  const bool negative = std::signbit(value);
  std::vector<char> text(1500);
  std::snprintf(text.data(), text.size(), "%.1100f", std::fabs(value));
  std::string digits(text.data());
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1);
  const bool up = fraction[static_cast<std::size_t>(decimals)] >= '5';
  std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0) kept.insert(kept.begin(), '1');
    else ++kept[i - 1];
  }
  const std::size_t whole_length = kept.size() - static_cast<std::size_t>(decimals);
  std::string result = kept.substr(0, whole_length);
  if (decimals > 0) result += "." + kept.substr(whole_length);
  return negative && result.find_first_not_of("0.") != std::string::npos ? "-" + result : result;
}

std::optional<std::string> compact_money(std::optional<double> value) {
  if (!is_amount(value)) return std::nullopt;
  const double v = *value;
  if (v < 10) return "$" + fixed_exact(v, 2);
  if (v < 100) return "$" + fixed_exact(v, 1);
  if (v < 999.5) return "$" + fixed_exact(v, 0);
  if (v < 999'500) {
    const double thousands = v / 1000;
    return "$" + fixed_exact(thousands, thousands < 10 ? 1 : 0) + "k";
  }
  const double millions = v / 1'000'000;
  return "$" + fixed_exact(millions, millions < 10 ? 1 : 0) + "m";
}

std::optional<WallTime> stale_figures_expire_at(const BalanceSnapshot& snapshot) {
  if (snapshot.status != "stale") return std::nullopt;
  const auto updated = parse_rfc3339(snapshot.updated_at);
  if (!updated) return std::nullopt;
  return *updated + stale_figures_shown_for;
}

bool shows_figures(const BalanceSnapshot& snapshot, WallTime now) {
  if (!snapshot.balance) return false;
  if (snapshot.status == status_ok) return true;
  const auto expires = stale_figures_expire_at(snapshot);
  return expires && now <= *expires;
}

std::string status_title(std::string_view status, std::string_view language) {
  const StatusWords& words = words_for(status);
  return std::string(language == "en" ? words.en_title : words.zh_title);
}

PanelTexts panel_texts(const BalanceSnapshot& snapshot, std::string_view language, WallTime now,
                       minutes utc_offset) {
  const bool en = language == "en";
  const auto figure = compact_money(snapshot.balance);
  std::vector<std::string> body;
  PanelTexts texts;
  if (figure && shows_figures(snapshot, now)) {
    texts.label = *figure;
    texts.tooltip_title = (en ? "Balance " : "余额 ") + money(snapshot.balance);
    body.push_back((en ? "Today " : "今日消费 ") + money(snapshot.today_cost));
    if (snapshot.status != status_ok) body.emplace_back(en ? "Data stale" : "数据已过期");
    if (const auto days = runway_days(snapshot)) body.push_back(runway_line(*days, language));
  } else {
    const StatusWords& words = words_for(snapshot.status);
    texts.label = status_title(snapshot.status, language);
    texts.tooltip_title = texts.label;
    body.emplace_back(en ? words.en_detail : words.zh_detail);
  }
  if (const auto updated = parse_rfc3339(snapshot.updated_at)) {
    body.push_back((en ? "Read at " : "读取于 ") + clock_time(*updated, utc_offset));
  }
  texts.tooltip_body = lines(body);
  return texts;
}

}  // namespace velaro
