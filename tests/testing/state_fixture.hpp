#pragma once
// An application state on a throw-away folder, the loopback usage service,
// an in-memory credential store and a clock the test moves.

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "app/app_state.hpp"
#include "app/profile_list.hpp"
#include "profiles/credential_store.hpp"
#include "support/uuid.hpp"
#include "testing/fake_credentials.hpp"
#include "testing/manual_clock.hpp"
#include "testing/run_task.hpp"
#include "testing/temp_folder.hpp"
#include "testing/usage_service.hpp"

namespace velaro::testing {

class StateFixture : public ::testing::Test {
 protected:
  AsyncRuntime runtime{2, 4};
  TempFolder folder;
  UsageService service;
  ManualClock clock;
  std::shared_ptr<FakeCredentials> credentials = std::make_shared<FakeCredentials>();
  std::unique_ptr<AppState> state = make_state(credentials);

  std::unique_ptr<AppState> make_state(std::shared_ptr<CredentialBackend> store) {
    return std::make_unique<AppState>(WidgetPreferences{}, folder / "preferences.json", ApiKeySettings{},
                                      folder / "api-key-profiles.json", service.client(runtime.blocking()),
                                      std::move(store), runtime.blocking(), clock);
  }

  template <class T>
  T run(Task<T> task) {
    return run_task(runtime, std::move(task));
  }

  // Starts a command on the workers without waiting for it.
  template <class T>
  std::future<Result<T>> start(Task<Result<T>> task) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    runtime.spawn<Result<T>>(std::move(task), [promise](std::optional<Result<T>> r) {
      promise->set_value(r ? std::move(*r) : Result<T>(fail("task ended abnormally")));
    });
    return future;
  }

  // A stored profile with its key, made active when asked.
  std::string seed_profile(const std::string& key, bool active, const std::string& name = "Seed") {
    const std::string id = new_uuid();
    EXPECT_TRUE(store_profile_api_key(*state->credentials, id, key));
    auto settings = *current_key_settings(*state);
    settings.profiles.push_back({id, name, "2025-01-01T00:00:00+00:00", std::nullopt});
    if (active) settings.active_profile_id = id;
    EXPECT_TRUE(commit_key_settings(*state, settings));
    return id;
  }

  std::string file_text() const { return read_text(folder / "api-key-profiles.json"); }
};

}  // namespace velaro::testing
