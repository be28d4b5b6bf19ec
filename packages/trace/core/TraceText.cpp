/*
 * Loads the package's messages by number and converts between numbers and text. The parsers first
 * match a strict pattern and only then let Qt convert, so a failure comes back as an empty
 * optional and never as a zero.
 */
#include "TraceText.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/StringTable.h"

namespace scopelane {

// The package's numbered texts; the program's language module translates them.
QString Str(int number) {
  static const zplat::StringTable table{
      {10200, "Der Wert \"%s\" ist nicht im Bereich von %d bis %d!"},
      {10201, "Es ist kein Trigger ausgewählt!"},
      {10210, "\"%s\" existiert bereits. \n\r Möchten Sie sie ersetzen?"},
      {10211, "KESTROWAN Axiscope - Dynamische Antriebsanalyse"},
      {10212, "KESTROWAN Axiscope - Grafische Analyse"},
  };
  return table.Load(number);
}

QString FormatFloat(const char* pattern, double value) {
  int decimals = 0;
  bool optional = false;
  if (const char* dot = std::strchr(pattern, '.')) {
    decimals = static_cast<int>(std::strlen(dot + 1));
    optional = dot[1] == '#';
  }
  if (!std::isfinite(value)) return QString::number(value);
  const double scale = std::pow(10.0, decimals);
  // Rounding happens before QString::number, so 2.5 with "0" gives "3".
  double r = std::round(value * scale) / scale;  // std::round: half away from zero
  // -0.04 with "0.0" rounds to -0, which compares equal to 0 and is replaced.
  if (r == 0) r = 0;                             // no "-0"
  QString s = QString::number(r, 'f', decimals);
  // With "0.##", 2.50 becomes "2.5" and 3.00 becomes "3"; without a point, the zeros of "100"
  // stay.
  if (optional && s.contains('.')) {
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
  }
  return s;
}

std::optional<int32_t> ParseInt(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,10}$"));
  if (!re.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  // Ten digits can exceed int32, so 9999999999 passes the pattern and stops here.
  if (!ok || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<double> ParseFloat(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]{1,3})?$"));
  if (!re.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double v = text.toDouble(&ok);
  // "1e999" fits the pattern but has no finite double.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace scopelane
