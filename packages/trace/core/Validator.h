#pragma once
// Integer checks of the trace window's edit fields: a whole text (on OK)
// and a text while it is typed (each key).
#include <QString>
#include <cstdint>

namespace scopelane {

class TValidator {
 public:
  virtual ~TValidator() = default;
  virtual bool IsValid(const QString& text) = 0;
  virtual bool IsValidInput(const QString& text) = 0;
  virtual QString ErrorText() const = 0;
};

class TIntMinMaxValidator : public TValidator {
 public:
  TIntMinMaxValidator(int32_t min, int32_t max) : min_(min), max_(max) {}
  // Not empty, digits with at most a leading "-", an int32 within min..max.
  // Remembers the text, so the error text names the text that failed.
  bool IsValid(const QString& text) override;
  // What a text may look like on its way to a valid one.
  bool IsValidInput(const QString& text) override;
  // "Der Wert "<text>" ist nicht im Bereich von <min> bis <max>!"
  QString ErrorText() const override;
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }

 private:
  int32_t min_, max_;
  QString text_;
};

}  // namespace scopelane
