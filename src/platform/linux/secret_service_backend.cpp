#include "platform/linux/secret_service_backend.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <libsecret/secret.h>

#include "platform/linux/cancel_at_deadline.hpp"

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

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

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
  std::unique_ptr<GHashTable, HashTableUnref> table_;
};

// Attribute values and passwords travel as C strings: an embedded NUL would
// cut them short and address or store something else than asked.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Whether the service answers and its default collection exists unlocked.
bool default_collection_usable(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return false;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
  g_object_unref(service);
  if (collection == nullptr) {
    // No default collection: storing would ask the user to create one.
    g_clear_error(&error);
    return false;
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  return !locked;
}

// The secret of the item that carries `attributes`: found by a search, then
// read from the item itself. libsecret's one-call lookup keeps every answer
// of the service (about 1.5 kB) for the life of the process, and a key is
// read on every poll; this way keeps nothing.
ReadOutcome read_item_secret(const ItemAttributes& attributes, GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (service == nullptr) {
    g_clear_error(&error);
    return StoreFailed{};
  }
  GList* items = secret_service_search_sync(service, &credential_schema(), attributes.table(), SECRET_SEARCH_NONE,
                                            cancellable, &error);
  g_object_unref(service);
  if (error != nullptr) {
    g_error_free(error);
    g_list_free_full(items, g_object_unref);
    return StoreFailed{};
  }
  if (items == nullptr) return NoSuchEntry{};
  ReadOutcome outcome = StoreFailed{};
  SecretItem* item = SECRET_ITEM(items->data);
  if (secret_item_load_secret_sync(item, cancellable, &error)) {
    SecretValue* value = secret_item_get_secret(item);
    const gchar* text = value != nullptr ? secret_value_get_text(value) : nullptr;
    if (text != nullptr) outcome = std::string(text);
    if (value != nullptr) secret_value_unref(value);
  }
  g_clear_error(&error);
  g_list_free_full(items, g_object_unref);
  return outcome;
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
    GError* error = nullptr;
    const gboolean stored =
        secret_password_storev_sync(&credential_schema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                    secret.c_str(), cancellable, &error);
    g_clear_error(&error);
    return stored == TRUE;
  });
}

DeleteOutcome SecretServiceBackend::remove(std::string_view service, std::string_view account) {
  if (holds_nul(service) || holds_nul(account)) return DeleteOutcome::failed;
  return bounded_call(deadline_, DeleteOutcome::failed, [&](GCancellable* cancellable) {
    if (!default_collection_usable(cancellable)) return DeleteOutcome::failed;
    const ItemAttributes attributes(service, account);
    GError* error = nullptr;
    const gboolean cleared = secret_password_clearv_sync(&credential_schema(), attributes.table(), cancellable, &error);
    if (error != nullptr) {
      g_error_free(error);
      return DeleteOutcome::failed;
    }
    return cleared == TRUE ? DeleteOutcome::deleted : DeleteOutcome::no_such_entry;
  });
}

}  // namespace velaro
