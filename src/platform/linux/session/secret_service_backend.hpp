#pragma once
// The credential store on Linux: the Secret Service (gnome-keyring, KWallet
// and others) through libsecret. Items live in the default collection and
// are found by the attributes "service" and "account".
//
// Every call is bounded by a deadline: a service that owns its bus name but
// never answers would otherwise block a caller for the D-Bus timeout (25 s).
// Calls are serialised process-wide and may come from any thread.

#include <chrono>

#include "profiles/credential_backend.hpp"

namespace velaro {

class SecretServiceBackend final : public CredentialBackend {
 public:
  static constexpr std::chrono::milliseconds default_deadline{3000};

  // `deadline` bounds each call, including the wait for another thread's call.
  explicit SecretServiceBackend(std::chrono::milliseconds deadline = default_deadline);

  // True when the service answers and its default collection exists and is
  // unlocked. A locked collection hides its items from lookups, so without
  // this check a locked keyring would read as "no entry".
  bool make_entry(std::string_view service, std::string_view account) override;
  ReadOutcome read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, std::string_view password) override;
  DeleteOutcome remove(std::string_view service, std::string_view account) override;

 private:
  std::chrono::milliseconds deadline_;
};

}  // namespace velaro
