#include "service/snapshot_cache.hpp"

#ifdef VELARO_TEST_HOOKS
#include <cstdlib>
#endif

namespace velaro {
namespace {

std::chrono::nanoseconds max_age() {
#ifdef VELARO_TEST_HOOKS
  // Test builds only: a long-run benchmark polls far more often than a
  // reading is kept, and every poll has to reach the service.
  if (const char* ms = std::getenv("VELARO_TEST_SNAPSHOT_MAX_AGE_MS")) {
    return std::chrono::milliseconds(std::strtoll(ms, nullptr, 10));
  }
#endif
  return snapshot_max_age;
}

}  // namespace

std::optional<BalanceSnapshot> SnapshotCache::fresh_for(std::string_view profile_id) {
  const MonoTime now = clock_.now();
  auto found = slot_.with([&](std::optional<CachedSnapshot>& cached) -> std::optional<BalanceSnapshot> {
    if (!cached) return std::nullopt;
    return cached->fresh_for_profile(profile_id, max_age(), now);
  });
  return found ? *found : std::nullopt;
}

std::optional<BalanceSnapshot> SnapshotCache::any_for(std::string_view profile_id) {
  auto found = slot_.with([&](std::optional<CachedSnapshot>& cached) -> std::optional<BalanceSnapshot> {
    if (!cached || cached->profile_id != profile_id) return std::nullopt;
    return cached->snapshot;
  });
  return found ? *found : std::nullopt;
}

void SnapshotCache::store(std::string profile_id, BalanceSnapshot snapshot) {
  CachedSnapshot entry{std::move(snapshot), std::move(profile_id), clock_.now()};
  slot_.replace(std::move(entry));
}

void SnapshotCache::clear() { slot_.replace(std::nullopt); }

void SnapshotCache::clear_if_for(std::string_view profile_id) {
  slot_.with([&](std::optional<CachedSnapshot>& cached) {
    if (cached && cached->profile_id == profile_id) cached.reset();
  });
}

}  // namespace velaro
