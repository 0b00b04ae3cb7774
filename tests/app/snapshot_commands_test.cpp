/*
 * Checks the commands that give the balance snapshot and the connection state, against a test
 * service, a clock moved by hand and a credential store that can be made to fail. get_snapshot
 * answers from memory while the copy is younger than 30 seconds; refresh_snapshot asks the service
 * even then, one request at a time. Both stay with memory while a rate limit wait runs or nobody
 * is at the session. The balances 1.0 and 2.0 tell the first good answer from the second, and so
 * which request a result came from.
 */
#include "app/snapshot_commands.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/key_profiles.hpp"
#include "testing/state_fixture.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;

class SnapshotCommands : public testing::StateFixture {
 protected:
  // A failed command is reported here and gives an empty snapshot, so the test can go on; tests
  // that expect an error call run directly.
  BalanceSnapshot got(Task<Result<BalanceSnapshot>> task) {
    auto result = run(std::move(task));
    EXPECT_TRUE(result) << result.error();
    return result ? *result : BalanceSnapshot{};
  }
};

TEST_F(SnapshotCommands, NoActiveProfileAnswersNotConnectedWithoutARequest) {
  // Both commands have the same signature, so one loop through function pointers holds them to the
  // same answer.
  for (auto* command : {&get_snapshot, &refresh_snapshot}) {
    const auto snapshot = got((*command)(*state));
    EXPECT_EQ(snapshot.status, "not_connected");
    EXPECT_EQ(snapshot.message, "Connect an API Key to continue.");
  }
  EXPECT_EQ(service.requests(), 0u);
  EXPECT_FALSE(state->snapshot_cache.any_for(""));
  EXPECT_EQ(compact_json(*run(get_connection_state(*state))), R"({"connected":false,"activeProfileId":null})");
}

TEST_F(SnapshotCommands, CacheAnswersForThirtySecondsOfTheMonotonicClock) {
  const std::string id = seed_profile("sk-good-key-1", true);
  const auto first = got(get_snapshot(*state));
  EXPECT_EQ(first.balance, 1.0);

  clock.advance(10s);
  EXPECT_EQ(got(get_snapshot(*state)), first);  // same updatedAt, no request
  // 10 s and 19.999 s make 29.999 s since the fetch, when the copy still counts as fresh.
  clock.advance(19999ms);
  EXPECT_EQ(got(get_snapshot(*state)), first);
  EXPECT_EQ(service.requests(), 1u);

  clock.advance(1ms);  // 30 s after the fetch: no longer fresh
  EXPECT_EQ(got(get_snapshot(*state)).balance, 2.0);
  EXPECT_EQ(service.requests(), 2u);
}

TEST_F(SnapshotCommands, EveryReadingOfTheServiceIsToldOnceAndAnswersFromMemoryAreNot) {
  const std::string id = seed_profile("sk-good-key-1", true);
  std::vector<std::pair<std::string, double>> heard;
  // Guards both the listener's writes and the comparison at the end, so the test does not depend
  // on which thread calls the listener.
  std::mutex guard;
  const ListenerHandle listening =
      state->readings.add([&](const std::string& profile_id, const BalanceSnapshot& snapshot) {
        const std::lock_guard lock(guard);
        heard.emplace_back(profile_id, snapshot.balance.value_or(-1));
      });
  (void)got(get_snapshot(*state));
  (void)got(get_snapshot(*state));  // from the cache
  (void)got(refresh_snapshot(*state));
  // Three commands but two requests: the second get is answered from the cache and must not reach
  // the listener.
  EXPECT_EQ(service.requests(), 2u);
  const std::lock_guard lock(guard);
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, double>>{{id, 1.0}, {id, 2.0}}));
}

TEST_F(SnapshotCommands, FailuresAreCachedLikeGoodReadings) {
  seed_profile("sk-refused-key", true);
  const auto refused = got(get_snapshot(*state));
  EXPECT_EQ(refused.status, "invalid_key");
  clock.advance(10s);
  // Without a cached failure, a refused key would be sent again by each get within the 30 seconds.
  EXPECT_EQ(got(get_snapshot(*state)), refused);
  EXPECT_EQ(service.requests(), 1u);
}

TEST_F(SnapshotCommands, RefreshAlwaysAsksAndTwoRefreshesRunOneAfterTheOther) {
  seed_profile("sk-good-key-1", true);
  service.hold_answers();
  auto first = start(refresh_snapshot(*state));
  // The first refresh must have reached the service before the second starts; otherwise either
  // could come first and the balances below could be swapped.
  ASSERT_TRUE(service.wait_for_requests(1));
  auto second = start(refresh_snapshot(*state));
  // Gives the second refresh time to send a request if nothing holds it back. Too short a sleep
  // could make this check miss a request, but not fail wrongly.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(service.requests(), 1u);  // the second waits for the refresh lock

  service.release_answers();
  const auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(service.requests(), 2u);
  EXPECT_EQ(service.most_in_flight(), 1);
  EXPECT_EQ(a->balance, 1.0);
  EXPECT_EQ(b->balance, 2.0);
  EXPECT_EQ(got(get_snapshot(*state)), *b);  // the later one was stored last
}

TEST_F(SnapshotCommands, GetDuringARunningRefreshAnswersFromMemoryAtOnce) {
  const std::string id = seed_profile("sk-good-key-1", true);
  service.hold_answers();
  auto refreshing = start(refresh_snapshot(*state));
  ASSERT_TRUE(service.wait_for_requests(1));

  // Nothing is in memory yet and get must not wait for the held request, so it answers with a
  // failure dated to the service's day.
  const auto busy = got(get_snapshot(*state));
  EXPECT_EQ(busy.status, "unavailable");
  EXPECT_EQ(busy.message, "Balance refresh is already running.");
  EXPECT_EQ(busy.as_of_date, service_day());

  // An old copy of the same profile is served however old it is.
  BalanceSnapshot old = BalanceSnapshot::failure("unavailable", "Velaro is temporarily unavailable.", service_day());
  cache_snapshot(*state, id, old);
  clock.advance(1h);
  // An hour is far beyond the 30 seconds of freshness, yet the old copy is served while the
  // refresh runs.
  EXPECT_EQ(got(get_snapshot(*state)), old);

  service.release_answers();
  EXPECT_EQ(refreshing.get()->balance, 1.0);
  EXPECT_EQ(service.requests(), 1u);
}

TEST_F(SnapshotCommands, RefreshAcrossAProfileSwitchLeavesTheCacheAlone) {
  const std::string first = seed_profile("sk-good-key-1", true);
  service.hold_answers();
  auto refreshing = start(refresh_snapshot(*state));
  ASSERT_TRUE(service.wait_for_requests(1));

  // Makes another profile active while the answer for the first is still held back.
  const std::string second = seed_profile("sk-good-key-2", true);
  service.release_answers();
  EXPECT_EQ(refreshing.get()->balance, 1.0);  // the caller still gets its answer
  // The answer belongs to a profile that is no longer active, so it is stored under neither id.
  EXPECT_FALSE(state->snapshot_cache.any_for(first));
  EXPECT_FALSE(state->snapshot_cache.any_for(second));

  // The new profile's first snapshot is fetched, never the old one's.
  EXPECT_EQ(got(get_snapshot(*state)).balance, 2.0);
}

TEST_F(SnapshotCommands, LookupFailuresFailTheCommands) {
  const std::string id = seed_profile("sk-good-key-1", true);
  // The profile stays in the settings; only its stored key goes.
  ASSERT_EQ(credentials->remove(credential_service, profile_account(id)), DeleteOutcome::deleted);

  for (auto* command : {&get_snapshot, &refresh_snapshot}) {
    const auto result = run((*command)(*state));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Active API Key credential is unavailable.");
  }
  const auto connection = run(get_connection_state(*state));
  ASSERT_TRUE(connection);
  // For get_connection_state a missing key is a state, not an error: it names the active profile
  // and says it is not connected. The snapshot commands fail, having no key to ask with.
  EXPECT_EQ(compact_json(*connection), R"({"connected":false,"activeProfileId":")" + id + "\"}");

  // A store that fails says nothing about whether the key exists, so now get_connection_state
  // fails too.
  credentials->entry_fails = true;
  EXPECT_EQ(run(get_connection_state(*state)).error(), "System credential storage is unavailable.");
  EXPECT_EQ(run(get_snapshot(*state)).error(), "System credential storage is unavailable.");
  EXPECT_EQ(service.requests(), 0u);
}

TEST_F(SnapshotCommands, MalformedStoredKeyFailsTheLookup) {
  const std::string id = seed_profile("sk-good-key-1", true);
  // The key's format is checked when it is read back, so a bad entry fails the lookup although its
  // profile is in order.
  ASSERT_TRUE(credentials->write(credential_service, profile_account(id), "short"));
  EXPECT_EQ(run(get_connection_state(*state)).error(), "API Key format is invalid.");
  EXPECT_EQ(run(get_snapshot(*state)).error(), "API Key format is invalid.");
}

TEST_F(SnapshotCommands, BrokenLocksAreReportedOrSkipped) {
  seed_profile("sk-good-key-1", true);
  // The exception breaks the cache's lock. The cache only saves requests, so the command works on
  // without it: each get asks the service, as the balances 1.0 and 2.0 show.
  EXPECT_THROW(state->snapshot_cache.slot().with([](auto&) { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(got(get_snapshot(*state)).balance, 1.0);  // a broken cache is a miss
  EXPECT_EQ(got(get_snapshot(*state)).balance, 2.0);  // and storing is skipped

  // The settings have no such way round: without them the active profile is unknown, so both
  // commands fail.
  EXPECT_THROW(state->key_settings.with([](auto&) { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(run(get_snapshot(*state)).error(), "API Key settings unavailable");
  EXPECT_EQ(run(get_connection_state(*state)).error(), "API Key settings unavailable");
}

// An HTTP date (IMF-fixdate) `from_now` away on the wall clock.
std::string http_date_in(std::chrono::seconds from_now) {
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + from_now);
  std::tm parts{};
  gmtime_r(&at, &parts);
  char text[64];
  // The text is 29 characters, as in Tue, 14 Jul 2026 08:00:00 GMT, and fits the buffer with its
  // closing zero. The day and month names follow the C locale in force.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// A service that limits the rate is left alone for as long as it asked, by
// the poll and by forced refreshes alike; the monotonic clock counts the wait.
TEST_F(SnapshotCommands, ARateLimitAnswerIsNotAskedAgainBeforeItsRetryAfter) {
  // Each case brackets the end of the wait: at still_left_alone_at the service must not be asked
  // yet, at asked_again_by it must be. For seconds the two are 1 ms apart; the date gets 118 s to
  // 121 s.
  struct Case {
    const char* what;
    std::function<std::string()> retry_after;       // made when the case runs: a date is of the wall clock
    std::chrono::milliseconds still_left_alone_at;  // zero: asked again at once
    std::chrono::milliseconds asked_again_by;
  };
  const Case cases[] = {
      {"seconds", [] { return "120"; }, 119999ms, 120s},
      // An HTTP date has whole seconds, and the wall clock moves on while the answer travels.
      {"an HTTP date", [] { return http_date_in(120s); }, 118s, 121s},
      {"no wait", [] { return "0"; }, 0ms, 0ms},
      {"a date gone by", [] { return http_date_in(-1h); }, 0ms, 0ms},
      {"a value that is neither", [] { return "soon"; }, 0ms, 0ms},
  };
  seed_profile("sk-good-key-1", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case without the good reading that the case before left in memory.
    state->snapshot_cache.clear();
    service.limit_rate(c.retry_after());
    const std::size_t before = service.requests();
    const auto limited = got(refresh_snapshot(*state));
    EXPECT_EQ(limited.status, "unavailable");
    EXPECT_EQ(limited.message, "Request rate limited. It will retry automatically.");
    // A wait of zero, a date gone by and an unreadable value must all leave retry_after_seconds
    // unset.
    EXPECT_EQ(limited.retry_after_seconds.has_value(), c.still_left_alone_at > 0ms);
    // The service would answer now; the wait it asked for still holds.
    service.limit_rate(std::nullopt);

    auto waited = 0ms;
    if (c.still_left_alone_at > 0ms) {
      // 10 s is within the cache's 30 seconds and 31 s is past them, so from there on only the
      // wait holds requests back. The last time is cut to whole seconds: 119.999 s becomes 119 s.
      for (const auto at : {10s, 31s, std::chrono::duration_cast<std::chrono::seconds>(c.still_left_alone_at)}) {
        clock.advance(at - waited);
        waited = at;
        // The answer from memory tells the page how much of the wait is left.
        const auto polled = got(get_snapshot(*state));
        EXPECT_EQ(polled.status, "unavailable");
        ASSERT_TRUE(polled.retry_after_seconds);
        // For the 120 seconds, at 10 s the bounds are ceil(110) and ceil(109.999), so the answer
        // must be exactly 110. For the date they are 111 and 108.
        EXPECT_LE(*polled.retry_after_seconds, std::chrono::ceil<std::chrono::seconds>(c.asked_again_by - at).count());
        EXPECT_GE(*polled.retry_after_seconds,
                  std::chrono::ceil<std::chrono::seconds>(c.still_left_alone_at - at).count());
        EXPECT_EQ(got(refresh_snapshot(*state)).status, "unavailable");
      }
      // Makes up what the cut to whole seconds left out: 999 ms in the first case, nothing for the
      // date.
      clock.advance(c.still_left_alone_at - waited);
      waited = c.still_left_alone_at;
      EXPECT_EQ(got(refresh_snapshot(*state)).status, "unavailable");
      EXPECT_EQ(service.requests(), before + 1) << "asked before the wait was over";
    }
    // The clock moves by differences: 120 s less the 119.999 s already gone is 1 ms. Without a
    // wait it does not move, and the next refresh must ask at once.
    clock.advance(c.asked_again_by - waited);
    const auto after = got(refresh_snapshot(*state));
    EXPECT_EQ(after.status, "ok");
    EXPECT_EQ(after.retry_after_seconds, std::nullopt);
    EXPECT_EQ(service.requests(), before + 2);
  }
}

TEST_F(SnapshotCommands, WhileNobodyIsAtTheSessionTheServiceIsNotAsked) {
  const std::string id = seed_profile("sk-good-key-1", true);
  state->session_away = true;
  // Even a forced refresh sends nothing while session_away is set.
  for (auto* command : {&get_snapshot, &refresh_snapshot}) {
    const auto nothing_kept = got((*command)(*state));
    EXPECT_EQ(nothing_kept.status, "unavailable");
    EXPECT_EQ(nothing_kept.message, "Balance refresh waits until the session is unlocked.");
  }
  EXPECT_FALSE(state->snapshot_cache.any_for(id)) << "an answer from memory was stored as a reading";

  BalanceSnapshot kept = BalanceSnapshot::failure("unavailable", "Velaro is temporarily unavailable.", service_day());
  cache_snapshot(*state, id, kept);
  clock.advance(1h);
  EXPECT_EQ(got(get_snapshot(*state)), kept);
  // The kept copy is an hour old, and refresh too hands it out unchanged instead of asking.
  EXPECT_EQ(got(refresh_snapshot(*state)), kept);
  EXPECT_EQ(service.requests(), 0u);

  state->session_away = false;
  EXPECT_EQ(got(refresh_snapshot(*state)).balance, 1.0);
  EXPECT_EQ(service.requests(), 1u);
}

}  // namespace
}  // namespace velaro
