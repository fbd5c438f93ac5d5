#pragma once

#include <QString>
#include <optional>

namespace nolu {

// A decimal number held as its digits, never as a binary float: value =
// digits × 10^exponent. Amounts and prices of the gateway are read and
// written this way, so 0.1 stays 0.1 and a huge balance keeps every digit.
struct DecimalText {
  bool negative = false;
  QString digits;  // without leading zeros; "0" for zero
  int exponent = 0;

  // "12.5", "-3", "1e-7", "+0.150000"; none for anything else (also for an
  // exponent beyond ±1000 and more than 1000 digits, bounds on outside text).
  static std::optional<DecimalText> parse(const QString& text);
  // Plain decimal notation of the exact value ("1e-7" → "0.0000001").
  QString plain() const;
  // Rounded half away from zero to `places` decimals, written with exactly
  // that many.
  QString fixed(int places) const;
};

// A price: six decimals, then no trailing zeros or point ("0.150000" → 0.15,
// "3" → 3, "2.5000004" → 2.5); a text that is no number comes back as it is.
QString formatUsdPrice(const QString& price);
// An amount as shown: its exact plain decimal; no number: the text as it is.
QString formatAmount(const QString& amount);

}  // namespace nolu
