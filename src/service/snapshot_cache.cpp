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

// How much of the wait the stored answer asked for is still ahead at `now`.
std::optional<std::chrono::nanoseconds> wait_left(const CachedSnapshot& cached, MonoTime now) {
  if (!cached.snapshot.retry_after_seconds) return std::nullopt;
  const MonoTime until = cached.fetched_at + std::chrono::seconds(*cached.snapshot.retry_after_seconds);
  if (now >= until) return std::nullopt;
  return until - now;
}

// A copy as it is given out: the wait it names counts from now, rounded up so
// that nobody who waits for it comes back too early.
BalanceSnapshot given_out(const CachedSnapshot& cached, MonoTime now) {
  BalanceSnapshot copy = cached.snapshot;
  copy.retry_after_seconds.reset();
  if (const auto left = wait_left(cached, now)) {
    copy.retry_after_seconds = static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(*left).count());
  }
  return copy;
}

}  // namespace

std::optional<BalanceSnapshot> SnapshotCache::fresh_for(std::string_view profile_id) {
  const MonoTime now = clock_.now();
  auto found = slot_.with([&](std::optional<CachedSnapshot>& cached) -> std::optional<BalanceSnapshot> {
    if (!cached || !cached->fresh_for_profile(profile_id, max_age(), now)) return std::nullopt;
    return given_out(*cached, now);
  });
  return found ? *found : std::nullopt;
}

std::optional<BalanceSnapshot> SnapshotCache::any_for(std::string_view profile_id) {
  const MonoTime now = clock_.now();
  auto found = slot_.with([&](std::optional<CachedSnapshot>& cached) -> std::optional<BalanceSnapshot> {
    if (!cached || cached->profile_id != profile_id) return std::nullopt;
    return given_out(*cached, now);
  });
  return found ? *found : std::nullopt;
}

std::optional<BalanceSnapshot> SnapshotCache::waiting_for(std::string_view profile_id) {
  const MonoTime now = clock_.now();
  auto found = slot_.with([&](std::optional<CachedSnapshot>& cached) -> std::optional<BalanceSnapshot> {
    if (!cached || cached->profile_id != profile_id || !wait_left(*cached, now)) return std::nullopt;
    return given_out(*cached, now);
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
