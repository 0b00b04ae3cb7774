#pragma once
// The system credential store as the program needs it: generic password
// items addressed by a service name and an account name. One backend per
// platform (the Secret Service on Linux) plugs in here.

#include <string>
#include <string_view>
#include <variant>

namespace velaro {

struct NoSuchEntry {};
struct StoreFailed {};

using ReadOutcome = std::variant<std::string, NoSuchEntry, StoreFailed>;

enum class DeleteOutcome { deleted, no_such_entry, failed };

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // Whether an entry can be used at all right now (store reachable and
  // unlocked). Must answer within a few seconds, never hang.
  virtual bool make_entry(std::string_view service, std::string_view account) = 0;
  virtual ReadOutcome read(std::string_view service, std::string_view account) = 0;
  // Replaces a password already there.
  virtual bool write(std::string_view service, std::string_view account, std::string_view password) = 0;
  virtual DeleteOutcome remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace velaro
