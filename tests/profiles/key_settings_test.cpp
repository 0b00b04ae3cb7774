/*
 * Checks how a list of key profiles is cleaned: each case passes settings through
 * normalize_key_settings and compares the result with the settings expected back.
 */
#include "profiles/key_settings.hpp"

#include <gtest/gtest.h>

namespace velaro {
namespace {

const std::string id_a = "67e55044-10b1-426f-9247-bb680e5fe0c8";
// The braced form also counts as a UUID and is kept as written, braces included.
const std::string id_b = "{0b9f6c3e-2d4a-4e8b-9c1d-5f6a7b8c9d0e}";

ApiKeyProfile profile(std::string id, std::string name) { return {std::move(id), std::move(name), "t", std::nullopt}; }

// A profile's name is judged before its id is remembered, so a blank first entry leaves the id
// free for the next one. The active id is matched against the profiles that survive, not against
// the list as given.
TEST(NormalizeKeySettings, DropsBadAndRepeatedProfiles) {
  struct Case {
    const char* label;
    ApiKeySettings in;
    ApiKeySettings out;
  } cases[] = {
      {"same id twice keeps the first",
       {id_a, {profile(id_a, "one"), profile(id_a, "two")}},
       {id_a, {profile(id_a, "one")}}},
      {"a refused name does not reserve its id",
       {std::nullopt, {profile(id_a, "   "), profile(id_a, "kept")}},
       {std::nullopt, {profile(id_a, "kept")}}},
      {"names are trimmed", {std::nullopt, {profile(id_b, "  Work \t")}}, {std::nullopt, {profile(id_b, "Work")}}},
      {"an id that is not a UUID drops its profile and the active id",
       {"profile-1", {profile("profile-1", "x"), profile(id_b, "y")}},
       {std::nullopt, {profile(id_b, "y")}}},
      {"an active id naming no profile becomes null",
       {id_b, {profile(id_a, "x")}},
       {std::nullopt, {profile(id_a, "x")}}},
      {"ids compare as exact text",
       {std::nullopt, {profile(id_a, "x"), profile("67E55044-10B1-426F-9247-BB680E5FE0C8", "y")}},
       {std::nullopt, {profile(id_a, "x"), profile("67E55044-10B1-426F-9247-BB680E5FE0C8", "y")}}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_key_settings(c.in), c.out) << c.label;
}

}  // namespace
}  // namespace velaro
