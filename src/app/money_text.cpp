#include "app/money_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velaro {
namespace {

struct MoneySign {
  std::string_view unit;
  std::string_view sign;
};

// Only signs a reader cannot mistake; "$" alone would also read as a dollar
// of another country, so only USD has it, and "¥" is the yuan's (the yen's
// is "JP¥").
constexpr MoneySign money_signs[] = {
    {"USD", "$"}, {"EUR", "€"}, {"GBP", "£"}, {"CNY", "¥"}, {"JPY", "JP¥"},
};

struct MinorDigits {
  std::string_view unit;
  int digits;
};

// The units whose minor digits are not two (ISO 4217); every other unit,
// named or not, has two. The page holds the same table (face/src/format.ts).
constexpr MinorDigits minor_digits_of[] = {
    {"JPY", 0}, {"KRW", 0}, {"VND", 0}, {"CLP", 0}, {"ISK", 0}, {"PYG", 0}, {"UGX", 0}, {"XAF", 0},
    {"XOF", 0}, {"BHD", 3}, {"IQD", 3}, {"JOD", 3}, {"KWD", 3}, {"LYD", 3}, {"OMR", 3}, {"TND", 3},
};

int minor_digits(std::string_view unit) {
  for (const MinorDigits& known : minor_digits_of) {
    if (known.unit == unit) return known.digits;
  }
  return 2;
}

constexpr std::string_view no_break_space = "\u00a0";

bool is_amount(std::optional<double> value) { return value && std::isfinite(*value) && *value >= 0; }

std::string with_sign(std::string_view unit, const std::string& figure) {
  for (const MoneySign& known : money_signs) {
    if (known.unit == unit) return std::string(known.sign) + figure;
  }
  return std::string(unit) + std::string(no_break_space) + figure;
}

}  // namespace

std::string fixed_exact(double value, int decimals) {
  // The exact decimal expansion of the double (glibc prints every digit),
  // then rounded here: printf itself breaks exact ties to even.
  const bool negative = std::signbit(value);
  std::vector<char> text(1500);
  std::snprintf(text.data(), text.size(), "%.1100f", std::fabs(value));
  std::string digits(text.data());
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1);
  const bool up = fraction[static_cast<std::size_t>(decimals)] >= '5';
  std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(decimals));
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[i - 1];
  }
  const std::size_t whole_length = kept.size() - static_cast<std::size_t>(decimals);
  std::string result = kept.substr(0, whole_length);
  if (decimals > 0) result += "." + kept.substr(whole_length);
  return negative && result.find_first_not_of("0.") != std::string::npos ? "-" + result : result;
}

std::string money_sign(std::string_view unit) {
  for (const MoneySign& known : money_signs) {
    if (known.unit == unit) return std::string(known.sign);
  }
  return std::string(unit);
}

std::string money_text(std::optional<double> value, std::string_view unit) {
  return is_amount(value) ? with_sign(unit, fixed_exact(*value, minor_digits(unit))) : "--";
}

std::optional<std::string> compact_money(std::optional<double> value, std::string_view unit) {
  if (!is_amount(value)) return std::nullopt;
  const double v = *value;
  // Never more digits after the point than the unit has ("JP¥8").
  const int digits = minor_digits(unit);
  if (v < 10) return with_sign(unit, fixed_exact(v, std::min(2, digits)));
  if (v < 100) return with_sign(unit, fixed_exact(v, std::min(1, digits)));
  if (v < 999.5) return with_sign(unit, fixed_exact(v, 0));
  if (v < 999'500) {
    const double thousands = v / 1000;
    return with_sign(unit, fixed_exact(thousands, thousands < 10 ? 1 : 0) + "k");
  }
  const double millions = v / 1'000'000;
  return with_sign(unit, fixed_exact(millions, millions < 10 ? 1 : 0) + "m");
}

}  // namespace velaro
