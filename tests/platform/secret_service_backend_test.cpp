// The Secret Service backend against real gnome-keyring daemons: the shared
// throw-away keyring of the test session for the everyday paths, and private
// buses for a locked, an absent and a hung store.

#include "platform/linux/session/secret_service_backend.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/glib/cancel_at_deadline.hpp"
#include "private_session.hpp"

namespace velaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::KeyringDaemon;
using testing::PrivateBus;
using testing::use_session_bus;
using testing::wait_for_name_owner;

constexpr std::string_view service_name = "app.velaro.balance-float";

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Only records the figure, in the log and in the test report; limits are asserted by the callers.
void report_time(const char* what, double ms) {
  std::printf("[timing] %s: %.1f ms\n", what, ms);
  ::testing::Test::RecordProperty(what, std::to_string(ms));
}

// Tries the predicate at least once, even with a zero timeout, and once more after the last sleep.
// Time is checked only between tries, so a slow predicate can overrun the timeout. The sleep
// blocks this thread and runs no main context.
template <typename Predicate>
bool becomes_true(Predicate predicate, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!predicate()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// How many items of the backend's own schema the store holds for an account,
// counting locked ones too.
int stored_item_count(std::string_view account) {
  // Zeroed first, because the attribute list ends at the first entry with a null name.
  SecretSchema schema{};
  schema.name = "app.velaro.balance-float.Credential";
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  const std::string service(service_name);
  const std::string account_text(account);
  // The table has no destroy functions and only borrows its strings, so the two copies above must
  // live until the search is over. They also supply the terminating NUL that a string_view does
  // not promise.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account_text.c_str()));
  GError* error = nullptr;
  // Without SECRET_SEARCH_ALL the search gives at most one match, and a duplicate item would go
  // unnoticed. No unlock flag is passed, so counting leaves locked items locked.
  GList* items = secret_password_searchv_sync(&schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) {
    ADD_FAILURE() << "search failed: " << error->message;
    g_error_free(error);
    // No expected count equals -1, so the caller's comparison fails as well.
    return -1;
  }
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

// A fatal assertion leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
  ASSERT_EQ(error, nullptr) << error->message;
  // The call gives the number of objects it really locked; 0 would mean the collection is still
  // open and the test after it would prove nothing.
  ASSERT_EQ(locked, 1);
}

// ---------------------------------------------------------------------------
// The shared test keyring: unlocked, answering.

class SecretServiceBackendTest : public ::testing::Test {
 protected:
  // When an assertion here fails, gtest skips the test body but still runs TearDown, which then
  // finds no accounts to remove.
  void SetUp() override {
    // Never touch the user's own keyring.
    ASSERT_NE(std::getenv("VELARO_TEST_SESSION"), nullptr)
        << "run inside scripts/with-test-session.sh, which starts a throw-away keyring";
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    ASSERT_TRUE(use_session_bus(address));
  }

  // Outcomes are ignored because many accounts were never written or are already gone. Only
  // entries under service_name are cleared; a test that writes under another service removes those
  // itself.
  void TearDown() override {
    for (const auto& account : accounts_) backend_.remove(service_name, account);
  }

  // Accounts of one test never meet another test's, even under ctest -j.
  std::string account(std::string_view name) {
    // With process id 4242, account("first") in DeleteRemovesTheEntry gives
    // "api-key:DeleteRemovesTheEntry-first-4242". The same name asked for twice in a test gives
    // the same account.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    accounts_.push_back("api-key:" + std::string(test->name()) + "-" + std::string(name) + "-" +
                        std::to_string(::getpid()));
    return accounts_.back();
  }

  SecretServiceBackend backend_;
  // Every account handed out, kept for TearDown. Nothing guards it, so account() must not be
  // called from several threads at once.
  std::vector<std::string> accounts_;
};

TEST_F(SecretServiceBackendTest, PasswordsComeBackByteForByte) {
  // Surrounding spaces, a final newline, bytes outside ASCII and a long text: each would show a
  // store that trims, converts or shortens.
  const std::vector<std::string> passwords = {
      "sk-velaro-0123456789",
      "  key with spaces around\n",  // a legacy entry is trimmed by its reader, not here
      "cl\xc3\xa9-\xe5\xaf\x86\xe9\x92\xa5",
      std::string(2048, 'k'),
  };
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    SCOPED_TRACE(i);
    const auto entry = account("p" + std::to_string(i));
    ASSERT_TRUE(backend_.make_entry(service_name, entry));
    ASSERT_TRUE(backend_.write(service_name, entry, passwords[i]));
    const auto read = backend_.read(service_name, entry);
    // Must be fatal: std::get below throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), passwords[i]);
  }
}

TEST_F(SecretServiceBackendTest, WriteReplacesTheStoredPassword) {
  const auto entry = account("key");
  ASSERT_TRUE(backend_.write(service_name, entry, "first-key-000"));
  ASSERT_TRUE(backend_.write(service_name, entry, "second-key-111"));
  const auto read = backend_.read(service_name, entry);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), "second-key-111");
  // Reading alone cannot tell a replaced item from a second one stored beside the first, so the
  // items are counted in the store.
  EXPECT_EQ(stored_item_count(entry), 1);
}

TEST_F(SecretServiceBackendTest, MissingEntryIsToldApartFromFailure) {
  const auto entry = account("never-written");
  // Succeeds with nothing stored under the account: make_entry says whether the store can be used,
  // not whether a password exists.
  EXPECT_TRUE(backend_.make_entry(service_name, entry));
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(backend_.read(service_name, entry)));
  EXPECT_EQ(backend_.remove(service_name, entry), DeleteOutcome::no_such_entry);
}

TEST_F(SecretServiceBackendTest, DeleteRemovesTheEntry) {
  // The first pass also opens the connection and the encrypted session.
  for (const char* pass : {"first", "second"}) {
    SCOPED_TRACE(pass);
    const auto entry = account(pass);
    const auto start = Clock::now();
    ASSERT_TRUE(backend_.write(service_name, entry, "doomed-key-000"));
    // Checked only after the timing is reported, so the figure covers just the three calls and a
    // failed read does not skip the removal.
    const auto read = backend_.read(service_name, entry);
    EXPECT_EQ(backend_.remove(service_name, entry), DeleteOutcome::deleted);
    report_time((std::string("write+read+delete round trip, ") + pass + " pass").c_str(), milliseconds_since(start));
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(backend_.read(service_name, entry)));
    EXPECT_EQ(backend_.remove(service_name, entry), DeleteOutcome::no_such_entry);
    // Asks libsecret directly, so the deletion is not judged by the backend's own answers alone.
    EXPECT_EQ(stored_item_count(entry), 0);
  }
}

// The second entry differs from the first only in its account, the third only in its service.
// Removing the first must leave both, which fails if either attribute is left out of the lookup.
TEST_F(SecretServiceBackendTest, EntriesAreKeptApartByServiceAndAccount) {
  const auto first = account("first");
  const auto second = account("second");
  const std::string other_service = std::string(service_name) + ".other";
  ASSERT_TRUE(backend_.write(service_name, first, "first-key-000"));
  ASSERT_TRUE(backend_.write(service_name, second, "second-key-111"));
  ASSERT_TRUE(backend_.write(other_service, first, "other-service-key"));

  EXPECT_EQ(backend_.remove(service_name, first), DeleteOutcome::deleted);
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(backend_.read(service_name, first)));
  const auto second_read = backend_.read(service_name, second);
  ASSERT_TRUE(std::holds_alternative<std::string>(second_read));
  EXPECT_EQ(std::get<std::string>(second_read), "second-key-111");
  const auto other_read = backend_.read(other_service, first);
  ASSERT_TRUE(std::holds_alternative<std::string>(other_read));
  EXPECT_EQ(std::get<std::string>(other_read), "other-service-key");
  EXPECT_EQ(backend_.remove(other_service, first), DeleteOutcome::deleted);
}

TEST_F(SecretServiceBackendTest, TextWithNulIsRefusedRatherThanCutShort) {
  const auto entry = account("key");
  // The explicit length keeps all 7 bytes; built from the bare literal, the string would end at
  // "abc". The read that follows checks that no shortened password was stored either.
  EXPECT_FALSE(backend_.write(service_name, entry, std::string("abc\0def", 7)));
  EXPECT_TRUE(std::holds_alternative<NoSuchEntry>(backend_.read(service_name, entry)));
  // Cut at the NUL, this account would be the same as `entry`, so a name with a NUL in it has to
  // be refused too.
  EXPECT_FALSE(backend_.make_entry(service_name, entry + std::string(1, '\0') + "x"));
}

TEST_F(SecretServiceBackendTest, CallsFromSeveralThreadsKeepTheirOwnEntries) {
  constexpr int thread_count = 4;
  constexpr int rounds = 8;
  std::vector<std::string> entries;
  // Names are made before any thread starts, since account() appends to an unguarded vector.
  for (int t = 0; t < thread_count; ++t) entries.push_back(account("thread" + std::to_string(t)));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        // Names both thread and round, such as "key-2-5", so another thread's password or one left
        // from an earlier round does not match.
        const std::string password = "key-" + std::to_string(t) + "-" + std::to_string(r);
        const bool written = backend_.write(service_name, entries[t], password);
        const auto read = backend_.read(service_name, entries[t]);
        const bool matches = std::holds_alternative<std::string>(read) && std::get<std::string>(read) == password;
        // Each round ends with its entry gone, so the next write creates it afresh. All 4 x 8 = 32
        // rounds must succeed.
        const bool removed = backend_.remove(service_name, entries[t]) == DeleteOutcome::deleted;
        if (!written || !matches || !removed) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---------------------------------------------------------------------------
// Stores in states the shared keyring must not be put in. Each test runs in
// its own process with its own bus.

// Long enough that a failure within it comes from the store's answer, not
// from the watchdog.
constexpr auto patient_deadline = 20s;
// Far below the 20 s of patient_deadline, so a call that ends only because its deadline ran out
// breaks this limit.
constexpr double fast_ms = 5000;
// The production deadline is 3 s; this only guards against a hang without
// flaking on a busy machine.
constexpr double bounded_ms = 10000;

// Order matters: the bus is claimed before the backend is used, and something is stored before the
// lock, so that the failing read is about an entry that does exist.
TEST(SecretServiceLockedTest, LockedKeyringFailsAndNeverReadsAsMissing) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  ASSERT_TRUE(use_session_bus(bus.address()));
  KeyringDaemon keyring(bus.address());
  ASSERT_TRUE(keyring.started());
  // started() only says that the process was spawned; the service can be reached once it owns its
  // name.
  ASSERT_TRUE(wait_for_name_owner("org.freedesktop.secrets", 10s));

  SecretServiceBackend backend(patient_deadline);
  const std::string entry = "api-key:locked";
  // Owning the name does not prove that the keyring takes entries yet, so this is retried.
  ASSERT_TRUE(becomes_true([&] { return backend.make_entry(service_name, entry); }, 10s));
  ASSERT_TRUE(backend.write(service_name, entry, "stored-before-lock"));
  ASSERT_TRUE(std::holds_alternative<std::string>(backend.read(service_name, entry)));
  ASSERT_NO_FATAL_FAILURE(lock_default_collection());

  auto start = Clock::now();
  EXPECT_FALSE(backend.make_entry(service_name, entry));
  const double make_entry_ms = milliseconds_since(start);
  report_time("locked: make_entry failure", make_entry_ms);
  EXPECT_LT(make_entry_ms, fast_ms);

  start = Clock::now();
  const auto read = backend.read(service_name, entry);
  report_time("locked: read failure", milliseconds_since(start));
  EXPECT_TRUE(std::holds_alternative<StoreFailed>(read));
  // Even an account that was never written must give StoreFailed. NoSuchEntry would tell a caller
  // that no password is saved when the store merely could not be opened.
  EXPECT_TRUE(std::holds_alternative<StoreFailed>(backend.read(service_name, "api-key:never-written")));
  EXPECT_FALSE(backend.write(service_name, entry, "written-while-locked"));
  EXPECT_EQ(backend.remove(service_name, entry), DeleteOutcome::failed);
  EXPECT_EQ(backend.remove(service_name, "api-key:never-written"), DeleteOutcome::failed);
}

// Two ways to have no store: a bus that answers but has no owner for the secrets name, and an
// address at which no bus can be reached.
enum class AbsentStore { bus_without_keyring, unreachable_bus };

// gtest finds this by argument lookup and uses it to show the parameter in its messages.
void PrintTo(AbsentStore store, std::ostream* out) {
  *out << (store == AbsentStore::bus_without_keyring ? "bus without keyring" : "unreachable bus");
}

class SecretServiceAbsentTest : public ::testing::TestWithParam<AbsentStore> {};

TEST_P(SecretServiceAbsentTest, EveryCallFailsFast) {
  PrivateBus bus;
  ASSERT_TRUE(bus.started());
  testing::TempFolder folder;
  // Nothing creates a socket at this path in the temporary folder, so connecting fails. The
  // private bus runs in both cases but is used in only one.
  const std::string address = GetParam() == AbsentStore::bus_without_keyring
                                  ? bus.address()
                                  : "unix:path=" + (folder / "nothing-listens-here").string();
  // Succeeds for the unreachable address too: use_session_bus counts a failed connection as a
  // valid setting.
  ASSERT_TRUE(use_session_bus(address));

  SecretServiceBackend backend(patient_deadline);
  const std::string entry = "api-key:absent";
  const auto start = Clock::now();
  EXPECT_FALSE(backend.make_entry(service_name, entry));
  const double make_entry_ms = milliseconds_since(start);
  report_time("absent: make_entry failure", make_entry_ms);
  EXPECT_LT(make_entry_ms, fast_ms);
  EXPECT_TRUE(std::holds_alternative<StoreFailed>(backend.read(service_name, entry)));
  EXPECT_FALSE(backend.write(service_name, entry, "key-for-nobody"));
  EXPECT_EQ(backend.remove(service_name, entry), DeleteOutcome::failed);
  report_time("absent: all four calls", milliseconds_since(start));
  // `start` was taken before make_entry, so the four calls share one 5000 ms limit rather than
  // having one each.
  EXPECT_LT(milliseconds_since(start), fast_ms);
}

INSTANTIATE_TEST_SUITE_P(Stores, SecretServiceAbsentTest,
                         ::testing::Values(AbsentStore::bus_without_keyring, AbsentStore::unreachable_bus),
                         [](const auto& case_info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the texts of PrintTo, which contain spaces, cannot serve here.
                           return case_info.param == AbsentStore::bus_without_keyring ? "BusWithoutKeyring"
                                                                                      : "UnreachableBus";
                         });

// A keyring that owns its bus name but has stopped answering.
class SecretServiceHungTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.started());
    ASSERT_TRUE(use_session_bus(bus.address()));
    keyring.emplace(bus.address());
    ASSERT_TRUE(keyring->started());
    ASSERT_TRUE(wait_for_name_owner("org.freedesktop.secrets", 10s));
    // Frozen only after the name is owned; a daemon stopped earlier would never claim it, and the
    // test would see an absent store instead of a hung one.
    keyring->freeze();
  }

  PrivateBus bus;
  // Optional because it can start only once the bus is up and claimed. Declared after `bus`, so it
  // is destroyed before the bus it is connected to.
  std::optional<KeyringDaemon> keyring;
};

TEST_F(SecretServiceHungTest, ServiceThatNeverAnswersFailsAtTheDeadline) {
  SecretServiceBackend backend;  // the production deadline
  const std::string entry = "api-key:hung";
  const auto start = Clock::now();
  EXPECT_FALSE(backend.make_entry(service_name, entry));
  const double make_entry_ms = milliseconds_since(start);
  report_time("hung: make_entry failure", make_entry_ms);
  EXPECT_LT(make_entry_ms, bounded_ms);

  // Calls waiting behind a stuck one are bounded by their own deadline too.
  std::atomic<bool> read_failed{false}, write_failed{false}, remove_failed{false};
  std::atomic<double> slowest_ms{0};
  // Keeps the largest time without a lock. A failed exchange reloads `seen`: if this thread has
  // 3005 and another has just stored 3010, the loop sees 3010 and stops.
  const auto note = [&](Clock::time_point began) {
    const double ms = milliseconds_since(began);
    double seen = slowest_ms.load();
    while (ms > seen && !slowest_ms.compare_exchange_weak(seen, ms)) {}
  };
  // One common start for the three threads, so time spent waiting behind another call counts as
  // well.
  const auto together = Clock::now();
  std::thread reader([&] {
    read_failed = std::holds_alternative<StoreFailed>(backend.read(service_name, entry));
    note(together);
  });
  std::thread writer([&] {
    write_failed = !backend.write(service_name, entry, "key-into-the-void");
    note(together);
  });
  std::thread remover([&] {
    remove_failed = backend.remove(service_name, entry) == DeleteOutcome::failed;
    note(together);
  });
  reader.join();
  writer.join();
  remover.join();
  report_time("hung: slowest of three concurrent calls", slowest_ms.load());
  EXPECT_TRUE(read_failed);
  EXPECT_TRUE(write_failed);
  EXPECT_TRUE(remove_failed);
  EXPECT_LT(slowest_ms.load(), bounded_ms);

  // Nothing of the abandoned calls sticks: once the service answers again,
  // so does the store.
  keyring->thaw();
  // Retried because the thawed daemon may first have to work through requests that piled up while
  // it was stopped.
  EXPECT_TRUE(becomes_true([&] { return backend.make_entry(service_name, entry); }, 10s));
  EXPECT_TRUE(backend.write(service_name, entry, "key-after-thaw"));
  const auto read = backend.read(service_name, entry);
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read), "key-after-thaw");
}

// A program that quits waits for no keyring: the call stuck on a hung
// service and the one waiting for its turn both end as failures as soon as
// every call is cancelled, long before their deadline, and later calls fail
// at once. (Cancelling is for good, so this runs in a process of its own, as
// every test here does under ctest.)
TEST_F(SecretServiceHungTest, CancellingEveryCallEndsStuckAndWaitingCalls) {
  // A deadline of one minute cannot be mistaken for the cancellation, which is given 10 s to take
  // effect.
  SecretServiceBackend backend(60s);
  const std::string entry = "api-key:quitting";
  std::atomic<int> finished{0};
  std::atomic<bool> stuck_failed{false}, waiting_failed{false};
  std::thread stuck([&] {
    stuck_failed = !backend.make_entry(service_name, entry);
    ++finished;
  });
  // Gives the first call time to get stuck, so that the second one finds it already under way.
  std::this_thread::sleep_for(200ms);
  std::thread waiting([&] {
    waiting_failed = std::holds_alternative<StoreFailed>(backend.read(service_name, entry));
    ++finished;
  });
  std::this_thread::sleep_for(300ms);
  // If either call had ended by now, the cancellation below would prove nothing about it.
  EXPECT_EQ(finished.load(), 0) << "the hung service answered";

  platform::cancel_all_bounded_calls();
  // Only the cancellation ends them this soon: their deadline is a minute away.
  const auto cancelled = Clock::now();
  while (finished.load() < 2 && Clock::now() - cancelled < 10s) std::this_thread::sleep_for(10ms);
  // Checked before the joins, which could otherwise block until the deadline; calls that ignore
  // the cancellation are thus reported after 10 s.
  EXPECT_EQ(finished.load(), 2);
  stuck.join();
  waiting.join();
  EXPECT_TRUE(stuck_failed);
  EXPECT_TRUE(waiting_failed);

  // With the service answering again, the write that follows can no longer fail because of the
  // hang, only because the cancellation lasts.
  keyring->thaw();
  EXPECT_FALSE(backend.write(service_name, entry, "key-after-quit"));
}

}  // namespace
}  // namespace velaro
