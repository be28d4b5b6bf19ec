/*
 * Turns recorded curves into CSV text and fits the chart onto a printer page, with no window
 * involved. Curve 1 sets the rows, and curve 2 adds a value only where it has a point at exactly
 * the same x.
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
  const std::vector<double>& x1 = *in.curve1.x;
  const std::vector<double>& y1 = *in.curve1.y;
  const std::vector<double>* x2 = in.curve2.x;
  const std::vector<double>* y2 = in.curve2.y;
  const std::size_t n = std::min(x1.size(), y1.size());
  const std::size_t last = std::min(in.last, n);
  for (std::size_t i = in.first; i < last; ++i) {
    const double t = in.fixedAxis ? x1[i] * in.period : x1[i];
    QString row = FormatFloat("0", t) + ";" + FormatFloat("0", y1[i]);
    if (two && x2 && y2) {
      const std::size_t n2 = std::min(x2->size(), y2->size());
      double v = std::nan("");
      if (i < n2 && (*x2)[i] == x1[i]) {
        v = (*y2)[i];
      } else {
        // Curve 2 may have started later, so its indices can be shifted against curve 1. With x1 =
        // 10, 20, 30 and x2 = 20, 30, row 1 finds its partner at index 0. This needs x2 in
        // ascending order.
        auto it = std::lower_bound(x2->begin(), x2->begin() + static_cast<std::ptrdiff_t>(n2), x1[i]);
        if (it != x2->begin() + static_cast<std::ptrdiff_t>(n2) && *it == x1[i])
          v = (*y2)[static_cast<std::size_t>(it - x2->begin())];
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
  // Integer division gives 0 when the chart is larger than the printable area. A chart of 1800 x
  // 900 on 900 x 900 usable pixels then gets f = 0.5, that is 450 high.
  if (fX == 0 || fY == 0) {
    const double f = std::min(static_cast<double>(pageW - 2 * mX) / chartW, static_cast<double>(pageH - 2 * mY) / chartH);
    const int w = std::max(1, static_cast<int>(f * chartW)), h = std::max(1, static_cast<int>(f * chartH));
    return QRect(mX, mY, w, h);
  }
  if (fX >= fY) return QRect(QPoint(mX, mY), QPoint(fY * chartW + mX, pageH - mY - 1));
  return QRect(QPoint(mX, mY), QPoint(pageW - mX - 1, fX * chartH + mY));
}

}  // namespace scopelane
