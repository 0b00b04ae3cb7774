#include "platform/linux/session/secret_service_backend.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <libsecret/secret.h>

#include "platform/linux/glib/cancel_at_deadline.hpp"
#include "platform/linux/glib/glib_handles.hpp"

namespace velaro {
namespace {

using Clock = std::chrono::steady_clock;

const SecretSchema& credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.velaro.balance-float.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

// libsecret shares one service connection per process; one call at a time
// keeps its session set-up and the collection checks free of races.
std::timed_mutex& service_calls() {
  static std::timed_mutex mutex;
  return mutex;
}

struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using OwnedSecretValue = std::unique_ptr<SecretValue, SecretValueUnref>;

// The attribute table names the strings it holds, so it keeps them here.
class ItemAttributes {
 public:
  ItemAttributes(std::string_view service, std::string_view account)
      : service_(service), account_(account), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_.get(), const_cast<char*>("service"), service_.data());
    g_hash_table_insert(table_.get(), const_cast<char*>("account"), account_.data());
  }
  GHashTable* table() const { return table_.get(); }

 private:
  std::string service_;
  std::string account_;
  glib::HashTable table_;
};

// Attribute values and passwords travel as C strings: an embedded NUL would
// cut them short and address or store something else than asked.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Whether the service answers and its default collection exists unlocked.
bool default_collection_usable(GCancellable* cancellable) {
  const glib::Object<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, glib::Error().out()));
  if (!service) return false;
  // No default collection: storing would ask the user to create one.
  const glib::Object<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, glib::Error().out()));
  return collection && !secret_collection_get_locked(collection.get());
}

// The secret of the item that carries `attributes`: found by a search, then
// read from the item itself. libsecret's one-call lookup keeps every answer
// of the service (about 1.5 kB) for the life of the process, and a key is
// read on every poll; this way keeps nothing.
ReadOutcome read_item_secret(const ItemAttributes& attributes, GCancellable* cancellable) {
  const glib::Object<SecretService> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, glib::Error().out()));
  if (!service) return StoreFailed{};
  glib::Error error;
  const glib::ObjectList items(secret_service_search_sync(service.get(), &credential_schema(), attributes.table(),
                                                          SECRET_SEARCH_NONE, cancellable, error.out()));
  if (error) return StoreFailed{};
  if (!items) return NoSuchEntry{};
  SecretItem* item = SECRET_ITEM(items->data);
  if (!secret_item_load_secret_sync(item, cancellable, error.out())) return StoreFailed{};
  const OwnedSecretValue value(secret_item_get_secret(item));
  const gchar* text = value ? secret_value_get_text(value.get()) : nullptr;
  if (text == nullptr) return StoreFailed{};
  return std::string(text);
}

// Runs `body` with a cancellable that fires at the deadline, after waiting
// (until that same deadline) for any other thread's call to finish.
template <typename Result, typename Body>
Result bounded_call(std::chrono::milliseconds budget, Result on_failure, Body body) noexcept {
  try {
    const auto deadline = Clock::now() + budget;
    // Waited for in slices: a program that quits stops waiting for its turn.
    std::unique_lock lock(service_calls(), std::defer_lock);
    while (!lock.try_lock_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(50)))) {
      if (Clock::now() >= deadline || platform::bounded_calls_cancelled()) return on_failure;
    }
    platform::CancelAtDeadline guard(deadline);
    return body(guard.cancellable());
  } catch (...) {
    return on_failure;
  }
}

std::string item_label(std::string_view account) {
  return "Velaro Balance Float API Key (" + std::string(account) + ")";
}

}  // namespace

SecretServiceBackend::SecretServiceBackend(std::chrono::milliseconds deadline) : deadline_(deadline) {}

bool SecretServiceBackend::make_entry(std::string_view service, std::string_view account) {
  if (holds_nul(service) || holds_nul(account)) return false;
  return bounded_call(deadline_, false,
                      [](GCancellable* cancellable) { return default_collection_usable(cancellable); });
}

ReadOutcome SecretServiceBackend::read(std::string_view service, std::string_view account) {
  if (holds_nul(service) || holds_nul(account)) return StoreFailed{};
  return bounded_call<ReadOutcome>(deadline_, StoreFailed{}, [&](GCancellable* cancellable) -> ReadOutcome {
    if (!default_collection_usable(cancellable)) return StoreFailed{};
    const ItemAttributes attributes(service, account);
    ReadOutcome outcome = read_item_secret(attributes, cancellable);
    // The collection may have been locked since the check above, which
    // hides the item just as if it were missing.
    if (std::holds_alternative<NoSuchEntry>(outcome) && !default_collection_usable(cancellable)) return StoreFailed{};
    return outcome;
  });
}

bool SecretServiceBackend::write(std::string_view service, std::string_view account, std::string_view password) {
  if (holds_nul(service) || holds_nul(account) || holds_nul(password)) return false;
  return bounded_call(deadline_, false, [&](GCancellable* cancellable) {
    // Checked first so that a locked keyring fails here instead of raising an
    // unlock prompt that the deadline would cut off anyway.
    if (!default_collection_usable(cancellable)) return false;
    const ItemAttributes attributes(service, account);
    const std::string label = item_label(account);
    const std::string secret(password);
    const gboolean stored =
        secret_password_storev_sync(&credential_schema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                    secret.c_str(), cancellable, glib::Error().out());
    return stored == TRUE;
  });
}

DeleteOutcome SecretServiceBackend::remove(std::string_view service, std::string_view account) {
  if (holds_nul(service) || holds_nul(account)) return DeleteOutcome::failed;
  return bounded_call(deadline_, DeleteOutcome::failed, [&](GCancellable* cancellable) {
    if (!default_collection_usable(cancellable)) return DeleteOutcome::failed;
    const ItemAttributes attributes(service, account);
    glib::Error error;
    const gboolean cleared =
        secret_password_clearv_sync(&credential_schema(), attributes.table(), cancellable, error.out());
    if (error) return DeleteOutcome::failed;
    return cleared == TRUE ? DeleteOutcome::deleted : DeleteOutcome::no_such_entry;
  });
}

}  // namespace velaro
