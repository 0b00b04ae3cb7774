#pragma once
// What is shown after a reading of the active key: a passing failure (the
// network, the service down, an answer not understood) keeps the last good
// figures on show, marked stale; a failure that needs the user replaces them.
// Pure: the page's controller keeps the orb by the same rule, and one table of
// cases (tests/cases/snapshot_merge.json) holds both sides to it.

#include <optional>

#include "profiles/models.hpp"

namespace velaro {

// `next` merged into what was shown before it of the same key. A "stale"
// result is a copy of `previous` with the failure's message and the good
// reading's own time, so the figures age until they expire (30 minutes,
// shows_figures). Only what is shown is marked so: a reading the program
// hands on is never "stale".
BalanceSnapshot merge_snapshot(const std::optional<BalanceSnapshot>& previous, BalanceSnapshot next);

}  // namespace velaro
