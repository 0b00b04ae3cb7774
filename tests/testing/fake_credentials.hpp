#pragma once
// An in-memory credential store whose calls can be made to fail, to be slow
// or to wait on demand, for what a real keyring cannot be made to show at a
// chosen step. Its switches may be turned while calls run on other threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "profiles/credential_backend.hpp"

namespace velaro::testing {

class FakeCredentials final : public CredentialBackend {
 public:
  std::atomic<bool> entry_fails{false};
  std::atomic<bool> read_fails{false};
  std::atomic<bool> write_fails{false};
  std::atomic<bool> remove_fails{false};
  // Every call takes this long, like a keyring that answers slowly.
  std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};

  bool make_entry(std::string_view, std::string_view) override {
    std::this_thread::sleep_for(delay.load());
    return !entry_fails;
  }

  ReadOutcome read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (read_fails) return StoreFailed{};
    const auto it = items_.find(name(service, account));
    if (it == items_.end()) return NoSuchEntry{};
    return it->second;
  }

  bool write(std::string_view service, std::string_view account, std::string_view password) override {
    std::unique_lock lock(mutex_);
    pass(writes_, lock);
    if (write_fails) return false;
    items_[name(service, account)] = std::string(password);
    return true;
  }

  DeleteOutcome remove(std::string_view service, std::string_view account) override {
    std::unique_lock lock(mutex_);
    pass(removes_, lock);
    if (remove_fails) return DeleteOutcome::failed;
    return items_.erase(name(service, account)) ? DeleteOutcome::deleted : DeleteOutcome::no_such_entry;
  }

  // Writes wait until released; wait_for_writes() tells when one is waiting.
  void hold_writes() { hold(writes_); }
  void release_writes() { release(writes_); }
  bool wait_for_writes(int count) { return wait_for(writes_, count); }
  // The same for deletions.
  void hold_removes() { hold(removes_); }
  void release_removes() { release(removes_); }
  bool wait_for_removes(int count) { return wait_for(removes_, count); }

  // Every stored password by "service/account".
  std::map<std::string, std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  static std::string name(std::string_view service, std::string_view account) {
    return std::string(service) + "/" + std::string(account);
  }
  // Where calls of one kind may be held, and how many have come to it.
  struct Gate {
    bool held = false;
    int started = 0;
  };
  void pass(Gate& gate, std::unique_lock<std::mutex>& lock) {
    ++gate.started;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !gate.held; });
  }
  void hold(Gate& gate) {
    std::lock_guard lock(mutex_);
    gate.held = true;
  }
  void release(Gate& gate) {
    std::lock_guard lock(mutex_);
    gate.held = false;
    changed_.notify_all();
  }
  bool wait_for(Gate& gate, int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return gate.started >= count; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Gate writes_;
  Gate removes_;
  std::map<std::string, std::string> items_;
};

}  // namespace velaro::testing
