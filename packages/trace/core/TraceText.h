#pragma once
// The trace package's own texts (its string table) and number formatting
// with the rounding the stored files and the window show.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace scopelane {

// String table of the package.
QString Str(int number);

// FormatFloat for the patterns "0", "0.0", "0.#", "0.##": rounds half away
// from zero at the pattern's last digit, drops '#' digits that are zero,
// never shows "-0".
QString FormatFloat(const char* pattern, double value);

// Strict conversions of stored or typed text: optional "-", decimal digits,
// within int32; floats in plain decimal notation (an exponent allowed),
// finite. Anything else (hex, "inf", "nan", blanks) gives nothing.
std::optional<int32_t> ParseInt(const QString& text);
std::optional<double> ParseFloat(const QString& text);

// "\n\r" as the messages use it: a line feed, then a carriage return.
inline const char* kLfCr = "\n\r";

}  // namespace scopelane
