#pragma once
// Keys live only in the system credential store, one entry per profile under
// the account "api-key:<profile id>".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "profiles/credential_backend.hpp"
#include "profiles/models.hpp"
#include "support/result.hpp"

namespace velaro {

inline constexpr std::string_view credential_service = "app.velaro.balance-float";
// The account of the old single-key layout: only read and deleted, never written.
inline constexpr std::string_view legacy_account = "api-key";

std::string profile_account(std::string_view profile_id);

// Fails with "System credential storage is unavailable." when the store cannot be used.
Status credential_entry(CredentialBackend& store, std::string_view account);

// The stored key after validate_api_key, or none when there is no entry.
Result<std::optional<std::string>> load_api_key(CredentialBackend& store, std::string_view account);
Result<std::optional<std::string>> load_profile_api_key(CredentialBackend& store, std::string_view profile_id);
Status store_profile_api_key(CredentialBackend& store, std::string_view profile_id, std::string_view key);
// A missing entry counts as deleted.
Status delete_api_key(CredentialBackend& store, std::string_view account);
Status delete_profile_api_key(CredentialBackend& store, std::string_view profile_id);

// Moves a key left under the legacy account into a first profile, when the
// list is empty. Runs once at start-up on the freshly loaded list.
Status migrate_legacy_api_key(CredentialBackend& store, const std::filesystem::path& key_settings_path,
                              ApiKeySettings& settings);

}  // namespace velaro
