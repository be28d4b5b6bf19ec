#pragma once
// Operators, conversions and formatting on Variants, by VBScript's rules.
#include <QString>

#include "scriptcontrol/Dispatch.h"
#include "scriptcontrol/Variant.h"

#pragma GCC visibility push(hidden)

namespace vbs {

[[noreturn]] void Throw(int32_t number);

namespace ops {

enum class Bin : uint8_t {
  Pow, Mul, Div, IntDiv, Mod, Add, Sub, Concat,
  Eq, Ne, Lt, Gt, Le, Ge, Is,
  And, Or, Xor, Eqv, Imp,
};

Variant Arith(Bin op, const Variant& a, const Variant& b);
Variant Concat(const Variant& a, const Variant& b);
// Comparison with VBScript's literal rule: a numeric literal against a
// string variable compares numerically, a string literal against a numeric
// variable compares as text, otherwise a number is less than a string.
Variant Compare(Bin op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral);
// -1, 0, 1 for two values already known not to be Null.
int Order(const Variant& a, const Variant& b, bool aLiteral, bool bLiteral);
Variant Logic(Bin op, const Variant& a, const Variant& b);
Variant Neg(const Variant& a);
Variant Not(const Variant& a);
// Condition of If, While, Do: Null counts as False.
bool Truth(const Variant& v);

double RoundHalfEven(double d);
// Numeric text as VBScript reads it ("  -1.5E3 ", "&HFF"); false when it is none.
bool ParseNumber(const QString& s, double& out);
QString FormatDouble(double d, int digits = 15);

// OLE date serials (days since 30 Dec 1899, time as the fraction).
double DateSerial(int64_t y, int64_t m, int64_t d);  // months and days may overflow into the next unit
double TimeSerial(int64_t h, int64_t m, int64_t s);
void SplitDate(double date, int& y, int& mo, int& d, int& h, int& mi, int& s);
int WeekdayOf(double date);  // 1 = Sunday
QString FormatDate(double date);  // general date
QString FormatDatePart(double date, int format);  // FormatDateTime's formats 0..4
bool ParseDate(const QString& s, double& out);
double NowDate();

}  // namespace ops
}  // namespace vbs

#pragma GCC visibility pop
