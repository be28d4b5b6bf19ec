#pragma once
// The parts of export and printing that need no window: the CSV lines and
// the print rectangle.
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstddef>

#include "zchart/SeriesSource.h"

namespace scopelane {

struct CsvInput {
  const zchart::SeriesSource* curve1 = nullptr;
  const zchart::SeriesSource* curve2 = nullptr;
  QString name1, name2;     // names of the selected curve types
  bool curve2Selected = false;
  bool source2None = true;  // Source2 == 255
  QString date, time;
  std::size_t first = 0;    // points of curve 1 written: first .. last - 1
  std::size_t last = 0;
  // Fixed X axis: x holds the ring index; times are index x period.
  bool fixedAxis = false;
  double period = 1;
};

// The lines of the file, without line ends.
QStringList BuildCsv(const CsvInput& in);

// Target rectangle on a page of pageW x pageH printer pixels for a chart of
// chartW x chartH screen pixels: 5 % margins and an integer scale factor;
// when the chart does not fit even once, the largest fractional fit that
// keeps the aspect.
QRect PrintRect(int pageW, int pageH, int chartW, int chartH);

}  // namespace scopelane
