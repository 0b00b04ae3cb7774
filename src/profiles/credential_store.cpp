/*
 * Wraps the platform's credential backend in operations on API keys and moves an old single key
 * into the profile list. Each operation first asks credential_entry whether the store can be used,
 * then reads, writes or removes under the account built from the profile id. Callers see three
 * cases when loading: a failure, no key, or a validated key.
 */
#include "profiles/credential_store.hpp"

#include "profiles/input_rules.hpp"
#include "profiles/settings_files.hpp"
#include "support/diagnostics.hpp"
#include "support/failure_log.hpp"
#include "support/uuid.hpp"

namespace velaro {
namespace {

Failure unavailable() { return fail("System credential storage is unavailable."); }

}  // namespace

std::string profile_account(std::string_view profile_id) { return "api-key:" + std::string(profile_id); }

Status credential_entry(CredentialBackend& store, std::string_view account) {
  if (!store.make_entry(credential_service, account)) return unavailable();
  return done();
}

// The outer result says whether the store and key were usable, the inner optional whether an entry
// exists. Callers must test both.
Result<std::optional<std::string>> load_api_key(CredentialBackend& store, std::string_view account) {
  if (!credential_entry(store, account)) return unavailable();
  auto read = store.read(credential_service, account);
  if (std::holds_alternative<NoSuchEntry>(read)) return std::optional<std::string>{};
  if (std::holds_alternative<StoreFailed>(read)) return unavailable();
  // A stored key is checked again on the way out: surrounding white space is trimmed, and a
  // malformed one is a failure, not a missing key.
  auto key = validate_api_key(std::get<std::string>(read));
  if (!key) return fail(key.error());
  return std::optional<std::string>{std::move(key).value()};
}

Result<std::optional<std::string>> load_profile_api_key(CredentialBackend& store, std::string_view profile_id) {
  return load_api_key(store, profile_account(profile_id));
}

// Writes the key as given, so the caller validates it first.
Status store_profile_api_key(CredentialBackend& store, std::string_view profile_id, std::string_view key) {
  const std::string account = profile_account(profile_id);
  if (!credential_entry(store, account)) return unavailable();
  if (!store.write(credential_service, account, key))
    return fail("Failed to save API Key in system credential storage.");
  return done();
}

Status delete_api_key(CredentialBackend& store, std::string_view account) {
  if (!credential_entry(store, account)) return unavailable();
  if (store.remove(credential_service, account) == DeleteOutcome::failed) {
    return fail("Failed to remove API Key from system credential storage.");
  }
  return done();
}

Status delete_profile_api_key(CredentialBackend& store, std::string_view profile_id) {
  return delete_api_key(store, profile_account(profile_id));
}

Status migrate_legacy_api_key(CredentialBackend& store, const std::filesystem::path& key_settings_path,
                              ApiKeySettings& settings) {
  // A list with profiles is left alone, which also makes a repeated call harmless after a
  // successful move.
  if (!settings.profiles.empty()) return done();
  auto legacy = load_api_key(store, legacy_account);
  if (!legacy) return fail(legacy.error());
  if (!*legacy) return done();

  const std::string now = now_rfc3339();
  const std::string id = new_uuid();
  // The new entry is written before the list and the legacy entry goes last, so a failure at any
  // step leaves the old key in place for the next start.
  if (auto stored = store_profile_api_key(store, id, **legacy); !stored) return stored;

  // The moved profile becomes the active one, with no verification time because no request has
  // been made with its key.
  ApiKeySettings migrated{id, {ApiKeyProfile{id, std::string(default_profile_name), now, std::nullopt}}};
  if (auto written = persist_key_settings(key_settings_path, migrated); !written) {
    log_if_failed("moved API Key not taken back after a failed migration", delete_profile_api_key(store, id));
    return written;
  }
  // The caller's list changes only once the file holds the new one.
  settings = std::move(migrated);
  // The move already stands here, so a failed cleanup is only reported.
  if (!delete_api_key(store, legacy_account)) write_diagnostic("legacy credential cleanup failed");
  return done();
}

}  // namespace velaro
