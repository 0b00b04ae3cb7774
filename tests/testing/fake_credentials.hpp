#pragma once
// An in-memory credential store whose calls can be made to fail on demand,
// for the failures a real keyring cannot be made to show at a chosen step.

#include <map>
#include <mutex>
#include <string>

#include "profiles/credential_backend.hpp"

namespace velaro::testing {

class FakeCredentials final : public CredentialBackend {
 public:
  bool entry_fails = false;
  bool read_fails = false;
  bool write_fails = false;
  bool remove_fails = false;

  bool make_entry(std::string_view, std::string_view) override { return !entry_fails; }

  ReadOutcome read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (read_fails) return StoreFailed{};
    const auto it = items_.find(name(service, account));
    if (it == items_.end()) return NoSuchEntry{};
    return it->second;
  }

  bool write(std::string_view service, std::string_view account, std::string_view password) override {
    std::lock_guard lock(mutex_);
    if (write_fails) return false;
    items_[name(service, account)] = std::string(password);
    return true;
  }

  DeleteOutcome remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    if (remove_fails) return DeleteOutcome::failed;
    return items_.erase(name(service, account)) ? DeleteOutcome::deleted : DeleteOutcome::no_such_entry;
  }

  // Every stored password by "service/account".
  std::map<std::string, std::string> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  static std::string name(std::string_view service, std::string_view account) {
    return std::string(service) + "/" + std::string(account);
  }
  std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace velaro::testing
