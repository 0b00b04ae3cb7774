/*
 * Turns a balance snapshot into the panel's label and tooltip in English or Chinese. One decision
 * shapes the result: either the figures are shown, with today's cost and the runway, or the status
 * is described in words. The time of the reading follows in both cases. Nothing is kept between
 * calls; the current time and the UTC offset come from the caller.
 */
#include "app/panel_texts.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/money_text.hpp"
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
  // A status the table does not know is worded as "unavailable". The fallback goes by position, so
  // that row must stay third.
  return status_words[2];  // "unavailable"
}

// "16:05" at `utc_offset`.
std::string clock_time(WallTime time, minutes utc_offset) {
  // The offset is added before the day is split off, so the clock wraps at local midnight: 23:50
  // UTC at an offset of 60 minutes gives "00:50".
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

std::optional<WallTime> stale_figures_expire_at(const BalanceSnapshot& snapshot) {
  if (snapshot.status != "stale") return std::nullopt;
  // Expiry counts from the time of the reading itself. If that time cannot be parsed there is no
  // expiry, and shows_figures then hides the stale figures.
  const auto updated = parse_rfc3339(snapshot.updated_at);
  if (!updated) return std::nullopt;
  return *updated + stale_figures_shown_for;
}

bool shows_figures(const BalanceSnapshot& snapshot, WallTime now) {
  if (!snapshot.balance) return false;
  if (snapshot.status == status_ok) return true;
  const auto expires = stale_figures_expire_at(snapshot);
  // The moment of expiry still counts as shown. Statuses other than "ok" and "stale" have no
  // expiry, so their figures stay hidden even when the snapshot carries a balance.
  return expires && now <= *expires;
}

std::string status_title(std::string_view status, std::string_view language) {
  const StatusWords& words = words_for(status);
  // Any language other than exactly "en" gets Chinese, here and in panel_texts.
  return std::string(language == "en" ? words.en_title : words.zh_title);
}

PanelTexts panel_texts(const BalanceSnapshot& snapshot, std::string_view language, WallTime now, minutes utc_offset) {
  const bool en = language == "en";
  const auto figure = compact_money(snapshot.balance, snapshot.unit);
  std::vector<std::string> body;
  PanelTexts texts;
  // Both tests are needed: shows_figures accepts any balance that is present, while compact_money
  // gives none for a negative or non-finite one. An "ok" snapshot with a balance of -3 is
  // therefore labelled "Connected".
  if (figure && shows_figures(snapshot, now)) {
    texts.label = *figure;
    // The label is shortened and the title is not: 12.4 USD gives "$12.4" and "Balance $12.40".
    texts.tooltip_title = (en ? "Balance " : "余额 ") + money_text(snapshot.balance, snapshot.unit);
    // A missing cost still gets its line, written as "--".
    body.push_back((en ? "Today " : "今日消费 ") + money_text(snapshot.today_cost, snapshot.unit));
    // Only "stale" can reach this line besides "ok", since shows_figures lets no other status
    // through.
    if (snapshot.status != status_ok) body.emplace_back(en ? "Data stale" : "数据已过期");
    if (const auto days = runway_days(snapshot)) body.push_back(runway_line(*days, language));
  } else {
    const StatusWords& words = words_for(snapshot.status);
    texts.label = status_title(snapshot.status, language);
    texts.tooltip_title = texts.label;
    body.emplace_back(en ? words.en_detail : words.zh_detail);
  }
  // An update time that does not parse drops this line only; the rest of the tooltip stays.
  if (const auto updated = parse_rfc3339(snapshot.updated_at)) {
    body.push_back((en ? "Read at " : "读取于 ") + clock_time(*updated, utc_offset));
  }
  texts.tooltip_body = lines(body);
  return texts;
}

}  // namespace velaro
