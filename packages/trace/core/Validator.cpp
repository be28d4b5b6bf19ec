/*
 * Checks a text against an integer range, strictly when it is complete and more loosely while it
 * grows; both checks store the text for ErrorText.
 */
#include "Validator.h"

#include "TraceText.h"

namespace scopelane {

bool TIntMinMaxValidator::IsValid(const QString& text) {
  text_ = text;
  auto v = ParseInt(text);
  return v && *v >= min_ && *v <= max_;
}

bool TIntMinMaxValidator::IsValidInput(const QString& text) {
  text_ = text;
  auto v = ParseInt(text);
  if (!v) return text.isEmpty() || (text == QLatin1String("-") && min_ < 0);
  if (*v < 0) return min_ < 0 && *v >= min_;
  if (min_ >= 0 && max_ <= 9) return text.size() == 1 && *v >= min_ && *v <= max_;
  if (min_ <= 0) return *v <= max_;
  // The lower bound is not applied yet: with 100..500, "1" must pass on the way to "150".
  return !text.startsWith('0') && *v <= max_;
}

QString TIntMinMaxValidator::ErrorText() const {
  QString s = Str(10200);
  s.replace(QLatin1String("%s"), text_);
  s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(min_));
  s.replace(s.indexOf(QLatin1String("%d")), 2, QString::number(max_));
  return s;
}

}  // namespace scopelane
