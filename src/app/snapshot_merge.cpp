/*
 * Decides whether a new reading is shown as it is or only lends its message to the earlier
 * figures.
 */
#include "app/snapshot_merge.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace velaro {
namespace {

// The failures that the last figures must not hide, besides a good reading.
constexpr std::array<std::string_view, 5> replacing_statuses = {status_ok, "invalid_key", "access_denied",
                                                                "key_disabled", "not_connected"};

bool replaces(std::string_view status) {
  return std::find(replacing_statuses.begin(), replacing_statuses.end(), status) != replacing_statuses.end();
}

}  // namespace

BalanceSnapshot merge_snapshot(const std::optional<BalanceSnapshot>& previous, BalanceSnapshot next) {
  if (replaces(next.status)) return next;
  // Without an earlier balance there is nothing to keep. An earlier stale result still has one, so
  // repeated failures carry the same figures on under the newest message.
  if (!previous || !previous->balance || previous->status == "not_connected") return next;
  BalanceSnapshot kept = *previous;
  kept.status = "stale";
  kept.message = std::move(next.message);
  return kept;
}

}  // namespace velaro
