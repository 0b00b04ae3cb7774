#pragma once
// How an amount is written in the unit the service names: "$12.40" for USD,
// "€12.40", "£12.40", "¥12.40" for the units with a well-known sign, and the
// code itself before the figure otherwise ("CHF 12.40"). Pure: the page draws
// the same texts, held to it by one table of cases (tests/cases/money.json).

#include <optional>
#include <string>
#include <string_view>

namespace velaro {

// `value` with `decimals` digits, rounded on the double's exact value, an
// exact half up (the page's Number.prototype.toFixed does the same).
std::string fixed_exact(double value, int decimals);

// The unit's sign ("$", "€"), or the unit's code when it has none.
std::string money_sign(std::string_view unit);

// "$12.40", "CHF 12.40" (a no-break space after a code); "--" for a missing,
// negative or non-finite amount.
std::string money_text(std::optional<double> value, std::string_view unit);

// The orb's figure ("$9.99", "$12.3", "$456", "$12k", "$1.2m", "CHF 9.99");
// none for a missing, negative or non-finite amount.
std::optional<std::string> compact_money(std::optional<double> value, std::string_view unit);

}  // namespace velaro
