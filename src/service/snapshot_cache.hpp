#pragma once
// The last snapshot, kept in memory for a short while and only ever given out
// for the profile whose key produced it. A copy given out names what is left
// of the wait its answer asked for.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/models.hpp"
#include "support/guarded.hpp"
#include "support/monotonic_clock.hpp"

namespace velaro {

inline constexpr std::chrono::seconds snapshot_max_age{30};

class SnapshotCache {
 public:
  explicit SnapshotCache(const MonotonicClock& clock) : clock_(clock) {}

  // A copy stored for exactly this profile less than 30 seconds ago.
  std::optional<BalanceSnapshot> fresh_for(std::string_view profile_id);
  // A copy stored for exactly this profile, however old.
  std::optional<BalanceSnapshot> any_for(std::string_view profile_id);
  // A copy stored for exactly this profile whose answer asked the service to
  // be left alone for longer than it has been: until then it is the answer.
  std::optional<BalanceSnapshot> waiting_for(std::string_view profile_id);
  // Replaces the content; stamped with the current monotonic instant.
  void store(std::string profile_id, BalanceSnapshot snapshot);
  void clear();
  void clear_if_for(std::string_view profile_id);

  // A broken lock reads as empty and skips writes.
  Guarded<std::optional<CachedSnapshot>>& slot() { return slot_; }

 private:
  const MonotonicClock& clock_;
  Guarded<std::optional<CachedSnapshot>> slot_;
};

}  // namespace velaro
