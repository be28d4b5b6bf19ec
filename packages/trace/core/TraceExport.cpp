/*
 * Turns recorded curves into semicolon-separated text rows and fits a chart onto a printed page.
 * Both functions work on their arguments alone and keep no state.
 */
#include "TraceExport.h"

#include <algorithm>
#include <cmath>

#include "TraceText.h"

namespace scopelane {

QStringList BuildCsv(const CsvInput& in) {
  QStringList lines;
  lines << Str(10211) << in.date + ";" + in.time << QString();
  const bool two = !in.source2None;
  QString header = "Y1:  " + in.name1;
  if (in.curve2Selected && two) header += " / Y2:  " + in.name2;
  lines << header << (two ? QStringLiteral("t[ms];Y1;Y2") : QStringLiteral("t[ms];Y1"));
  if (!in.curve1) return lines;
  const zchart::SeriesSource& c1 = *in.curve1;
  const zchart::SeriesSource* c2 = in.curve2;
  // The end is clipped to the points curve 1 has; when first is not below it, the result is the
  // header alone.
  const std::size_t last = std::min(in.last, c1.Count());
  for (std::size_t i = in.first; i < last; ++i) {
    const double x = c1.X(i);
    const double t = in.fixedAxis ? x * in.period : x;
    QString row = FormatFloat("0", t) + ";" + FormatFloat("0", c1.Y(i));
    if (two && c2) {
      const std::size_t n2 = c2->Count();
      double v = std::nan("");
      // Curves normally share their indexes, so the same index is tried before the search. Without
      // a point at exactly this x the row ends after Y1.
      if (i < n2 && c2->X(i) == x) {
        v = c2->Y(i);
      } else if (const std::size_t k = c2->LowerBound(x); k < n2 && c2->X(k) == x) {
        v = c2->Y(k);
      }
      if (!std::isnan(v)) row += ";" + FormatFloat("0", v);
    }
    lines << row;
  }
  return lines;
}

QRect PrintRect(int pageW, int pageH, int chartW, int chartH) {
  if (pageW <= 0 || pageH <= 0 || chartW <= 0 || chartH <= 0) return QRect();
  const int mX = pageW * 5 / 100, mY = pageH * 5 / 100;
  const int fX = (pageW - 2 * mX) / chartW, fY = (pageH - 2 * mY) / chartH;
  if (fX == 0 || fY == 0) {
    // Example: page 1000 x 1000, chart 1200 x 600. The margins leave 900 x 900, fX is 0, f is 0.75
    // and the chart prints at 900 x 450.
    const double f = std::min(static_cast<double>(pageW - 2 * mX) / chartW, static_cast<double>(pageH - 2 * mY) / chartH);
    const int w = std::max(1, static_cast<int>(f * chartW)), h = std::max(1, static_cast<int>(f * chartH));
    return QRect(mX, mY, w, h);
  }
  if (fX >= fY) return QRect(QPoint(mX, mY), QPoint(fY * chartW + mX, pageH - mY - 1));
  return QRect(QPoint(mX, mY), QPoint(pageW - mX - 1, fX * chartH + mY));
}

}  // namespace scopelane
