// Built-in functions, constants and the Err object.
#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>
#include <cstring>

#include "Internal.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"

namespace vbs {

namespace {

using V = Variant;

// A left-out optional argument can either lie past n or be present as the Missing value; both
// count as not given. The index test comes first so that a[k] is never read outside the argument
// array.
bool Has(const V* a, int n, int k) { return k < n && !a[k].IsMissing(); }
// Looks at the subtype of the arguments themselves only, so an object whose default property is
// Null does not count as Null here.
bool AnyNull(const V* a, int n) {
  for (int k = 0; k < n; ++k)
    if (a[k].IsNull()) return true;
  return false;
}
int32_t Lng(const V& v) { return v.ToLong(); }
QString Str(const V& v) { return v.ToString(); }
// Reads the optional compare argument at index k: left out or 0 compares exactly, 1 ignores case.
// Anything else raises error 5, and that includes 2, the value of vbDatabaseCompare.
Qt::CaseSensitivity Cmp(const V* a, int n, int k) {
  if (!Has(a, n, k)) return Qt::CaseSensitive;
  int32_t c = Lng(a[k]);
  if (c < 0 || c > 1) Throw(5);
  return c == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive;
}
// The shared way from any argument to a date serial number. An object is first replaced by its
// default property, Null raises 94, and a Date passes unchanged without a range check. Numbers
// count as days and must lie in the range tested at the end.
double ToDate(const V& in) {
  V v = in.Value();
  if (v.IsNull()) Throw(94);
  if (v.Type() == vtDate) return v.DateVal();
  if (v.IsString()) {
    double d;
    // Date syntax is tried before number syntax, so a text both parsers accept is read as a date.
    // A text neither accepts is a type mismatch.
    if (ops::ParseDate(v.StrVal(), d)) return d;
    if (ops::ParseNumber(v.StrVal(), d)) return d;
    Throw(13);
  }
  double d = v.ToDouble();
  // The limits are 1 January 100 and the end of 31 December 9999 as date serials. The test is
  // written as "not inside" so that NaN, which fails every comparison, is refused too.
  if (!(d >= -657434.0 && d < 2958466.0)) Throw(5);
  return d;
}

// ---- strings ----

void fLen(Interp&, const V* a, int, V& o) {
  // Short cut for the common case: the length of a string argument is read in place, without the
  // copy that Value() makes.
  if (a[0].IsString()) { o = V::Long(a[0].StrVal().size()); return; }
  V v = a[0].Value();
  if (v.IsNull()) { o = V::Null(); return; }
  o = V::Long(v.IsString() ? v.StrVal().size() : Str(v).size());
}
// Null is answered before the count is looked at, so Left(Null, -1) is Null and not error 5. A
// count beyond the length gives the whole string.
void fLeft(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  int32_t k = Lng(a[1]);
  if (k < 0) Throw(5);
  o = V::Str(Str(a[0]).left(k));
}
void fRight(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  int32_t k = Lng(a[1]);
  if (k < 0) Throw(5);
  o = V::Str(Str(a[0]).right(k));
}
// Script positions start at 1 and QString positions at 0, hence st - 1: Mid("abcdef", 3, 2)
// becomes mid(2, 2) and gives "cd". A start past the end gives an empty string, while a start
// below 1 raises error 5.
void fMid(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  int32_t st = Lng(a[1]);
  if (st < 1) Throw(5);
  QString s = Str(a[0]);
  if (Has(a, n, 2)) {
    int32_t len = Lng(a[2]);
    if (len < 0) Throw(5);
    o = V::Str(s.mid(st - 1, len));
  } else {
    o = V::Str(s.mid(st - 1));
  }
}
void fInStr(Interp&, const V* a, int n, V& o) {
  int start = 1, i = 0;
  // The meaning of the arguments depends on their number. With two, the strings are a[0] and a[1];
  // with three or four, a[0] is the start and i shifts the strings to a[1] and a[2]. A compare
  // mode therefore needs a start before it.
  if (n >= 3) {
    if (a[0].IsNull()) Throw(94);
    start = Lng(a[0]);
    if (start < 1) Throw(5);
    i = 1;
  }
  if (a[i].IsNull() || a[i + 1].IsNull()) { o = V::Null(); return; }
  QString s1 = Str(a[i]), s2 = Str(a[i + 1]);
  Qt::CaseSensitivity cs = n >= 4 ? Cmp(a, n, 3) : Qt::CaseSensitive;
  // This test must stay ahead of the one for an empty search text: InStr(5, "abc", "") is 0, while
  // InStr(2, "abc", "") is 2.
  if (start > s1.size()) { o = V::Long(0); return; }
  if (s2.isEmpty()) { o = V::Long(start); return; }
  // indexOf answers -1 when nothing is found, so adding 1 gives both the 1-based position and the
  // 0 for "not found". InStr(3, "banana", "a") searches from index 2, finds index 3 and returns 4.
  o = V::Long(s1.indexOf(s2, start - 1, cs) + 1);
}
void fInStrRev(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull() || a[1].IsNull()) { o = V::Null(); return; }
  QString s1 = Str(a[0]), s2 = Str(a[1]);
  // -1 stands for "from the end" and is also what a left-out start becomes; it is replaced by the
  // length further down, once the other values have been checked.
  int start = Has(a, n, 2) ? Lng(a[2]) : -1;
  if (start == 0 || start < -1) Throw(5);
  Qt::CaseSensitivity cs = Cmp(a, n, 3);
  if (start == -1) start = s1.size();
  if (s2.isEmpty()) { o = V::Long(start); return; }
  if (start > s1.size()) { o = V::Long(0); return; }
  // The whole match must lie within the first start characters, so the last index it may begin at
  // is start minus its length. InStrRev("banana", "an", 4) searches back from index 2, finds index
  // 1 and returns 2.
  int from = start - s2.size();
  // A negative position would mean "counted from the end" to lastIndexOf and could find a match
  // behind start, so it has to be answered here.
  if (from < 0) { o = V::Long(0); return; }
  o = V::Long(s1.lastIndexOf(s2, from, cs) + 1);
}
void fLCase(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : V::Str(Str(a[0]).toLower()); }
void fUCase(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : V::Str(Str(a[0]).toUpper()); }
// Removes the space character only; tabs and line breaks stay. For a text of nothing but spaces
// the index stops at the size and the result is empty.
QString TrimL(const QString& s) {
  int i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.mid(i);
}
QString TrimR(const QString& s) {
  int i = s.size();
  while (i > 0 && s[i - 1] == ' ') --i;
  return s.left(i);
}
void fTrim(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : V::Str(TrimR(TrimL(Str(a[0])))); }
void fLTrim(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : V::Str(TrimL(Str(a[0]))); }
void fRTrim(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : V::Str(TrimR(Str(a[0]))); }
// The result begins at start, and the text before it is dropped: Replace("abcabc", "a", "x", 4)
// gives "xbc". A count of -1 replaces all matches. Null in any argument raises 94.
void fReplace(Interp&, const V* a, int n, V& o) {
  if (AnyNull(a, n)) Throw(94);
  QString s = Str(a[0]), find = Str(a[1]), with = Str(a[2]);
  int start = Has(a, n, 3) ? Lng(a[3]) : 1;
  int count = Has(a, n, 4) ? Lng(a[4]) : -1;
  if (start < 1 || count < -1) Throw(5);
  Qt::CaseSensitivity cs = Cmp(a, n, 5);
  QString src = s.mid(start - 1);
  // An empty search text would match at pos again and again without moving on, so the loop below
  // must not be entered with it.
  if (find.isEmpty() || count == 0) { o = V::Str(src); return; }
  QString out;
  int pos = 0, done = 0;
  for (;;) {
    if (count != -1 && done >= count) break;
    int k = src.indexOf(find, pos, cs);
    if (k < 0) break;
    out += QStringView(src).mid(pos, k - pos);
    out += with;
    // Checked in each round, because a short text with many matches and a long replacement can
    // grow very large. The limit is 268435456 characters; beyond it the script gets error 14.
    if (out.size() > (256 << 20)) Throw(14);
    // The search goes on behind the match in the source text, so replacement text is never
    // searched again. Replacing "aa" by "b" in "aaa" finds one match and gives "ba".
    pos = k + find.size();
    ++done;
  }
  out += QStringView(src).mid(pos);
  o = V::Str(std::move(out));
}
void fSplit(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) Throw(94);
  QString s = Str(a[0]);
  QString d = Has(a, n, 1) ? Str(a[1]) : QStringLiteral(" ");
  int count = Has(a, n, 2) ? Lng(a[2]) : -1;
  if (count < -1) Throw(5);
  Qt::CaseSensitivity cs = Cmp(a, n, 3);
  std::vector<V> items;
  // For an empty text or a count of 0 the list stays empty, so the result has no elements at all
  // rather than one empty string.
  if (!s.isEmpty() && count != 0) {
    // An empty delimiter would be found at pos forever; the whole text becomes the single element
    // instead.
    if (d.isEmpty()) {
      items.push_back(V::Str(s));
    } else {
      int pos = 0;
      for (;;) {
        // Stops one element short of count, because the undivided rest is always added after the
        // loop: Split("a,b,c", ",", 2) gives "a" and "b,c". A count of 1 leaves at once and
        // returns the whole text.
        if (count != -1 && static_cast<int>(items.size()) == count - 1) break;
        int k = s.indexOf(d, pos, cs);
        if (k < 0) break;
        items.push_back(V::Str(s.mid(pos, k - pos)));
        pos = k + d.size();
      }
      // Also runs when the text ends with the delimiter, so "a," gives "a" and an empty string.
      items.push_back(V::Str(s.mid(pos)));
    }
  }
  o = V::Array(ArrayData::FromList(std::move(items)));
}
void fJoin(Interp&, const V* a, int n, V& o) {
  if (!a[0].IsArray() || !a[0].ArrVal() || a[0].ArrVal()->Dims() != 1) Throw(13);
  QString d = Has(a, n, 1) ? Str(a[1]) : QStringLiteral(" ");
  QString out;
  // The flag cannot be replaced by a test for an empty result: leading empty elements add no text,
  // yet the delimiter after them is needed.
  bool first = true;
  for (const V& v : a[0].ArrVal()->data) {
    if (!first) out += d;
    first = false;
    // A Null element adds no text but keeps its delimiters, so the elements 1, Null, 2 joined with
    // "," give "1,,2". Without the test the conversion of Null would raise an error.
    if (!v.IsNull()) out += Str(v);
    if (out.size() > (256 << 20)) Throw(14);
  }
  o = V::Str(std::move(out));
}
void fSpace(Interp&, const V* a, int, V& o) {
  int32_t k = Lng(a[0]);
  if (k < 0) Throw(5);
  // Tested before the string is built, so a huge count ends in error 14 and not in a huge
  // allocation. The limit is 67108864 characters.
  if (k > (64 << 20)) Throw(14);
  o = V::Str(QString(k, ' '));
}
void fString(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull() || a[1].IsNull()) { o = V::Null(); return; }
  int32_t k = Lng(a[0]);
  if (k < 0) Throw(5);
  if (k > (64 << 20)) Throw(14);
  QChar c;
  // A string supplies its first character; any other value is taken as a character code of which
  // only the low 8 bits count, so 321 gives 65, the letter "A".
  V ch = a[1].Value();
  if (ch.IsString()) {
    if (ch.StrVal().isEmpty()) Throw(5);
    c = ch.StrVal()[0];
  } else {
    int32_t code = Lng(ch);
    c = QChar(static_cast<ushort>(code & 0xFF));
  }
  o = V::Str(QString(k, c));
}
void fStrComp(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull() || a[1].IsNull()) { o = V::Null(); return; }
  int c = QString::compare(Str(a[0]), Str(a[1]), Cmp(a, n, 2));
  // QString::compare promises only the sign of its result, so it is reduced to the -1, 0 and 1 a
  // script may test for.
  o = V::Int(c < 0 ? -1 : c > 0 ? 1 : 0);
}
void fStrReverse(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) Throw(94);
  QString s = Str(a[0]);
  std::reverse(s.begin(), s.end());
  o = V::Str(s);
}
void fChr(Interp&, const V* a, int, V& o) {
  int32_t c = Lng(a[0]);
  if (c < 0 || c > 255) Throw(5);
  char b = static_cast<char>(c);
  // Codes below 128 are the same in the ANSI code page and in Unicode and need no conversion.
  // Higher ones go through the code page and can become a character with a different Unicode
  // value.
  o = V::Str(c < 128 ? QString(QChar(c)) : zplat::FromAnsi(&b, 1));
}
void fChrW(Interp&, const V* a, int, V& o) {
  int32_t c = Lng(a[0]);
  // Negative codes are allowed because fAscW returns them for characters from 0x8000 on. The mask
  // turns -1 back into 65535, so ChrW(AscW(c)) gives c again.
  if (c < -32768 || c > 65535) Throw(5);
  o = V::Str(QString(QChar(static_cast<ushort>(c & 0xFFFF))));
}
void fAsc(Interp&, const V* a, int, V& o) {
  QString s = Str(a[0]);
  if (s.isEmpty()) Throw(5);
  std::string b = zplat::ToAnsi(s.left(1));
  // The cast to uint8_t comes before the widening: where char is signed, a byte above 127 would
  // otherwise turn into a negative code.
  o = V::Int(static_cast<uint8_t>(b.empty() ? '?' : b[0]));
}
void fAscW(Interp&, const V* a, int, V& o) {
  QString s = Str(a[0]);
  if (s.isEmpty()) Throw(5);
  // The code is a signed 16-bit Integer, so characters from 0x8000 on give negative numbers, such
  // as -3 for 0xFFFD.
  o = V::Int(static_cast<int16_t>(s[0].unicode()));
}
// Shared by Hex and Oct. A negative number is shown as its two's complement bits, so the digits
// depend on the subtype the value had before the conversion to Long.
void Radix(const V* a, V& o, int base) {
  V v = a[0].Value();
  if (v.IsNull()) { o = V::Null(); return; }
  int32_t l = v.ToLong();
  uint32_t u = static_cast<uint32_t>(l);
  // The small subtypes are cut to 16 bits: an Integer -1 gives "FFFF", while -1 as Long or Double
  // gives "FFFFFFFF".
  if ((v.Type() == vtInteger || v.Type() == vtByte || v.Type() == vtBoolean || v.Type() == vtEmpty) && l < 0)
    u &= 0xFFFF;
  o = V::Str(QString::number(u, base).toUpper());
}
void fHex(Interp&, const V* a, int, V& o) { Radix(a, o, 16); }
void fOct(Interp&, const V* a, int, V& o) { Radix(a, o, 8); }
void fFilter(Interp&, const V* a, int n, V& o) {
  if (!a[0].IsArray() || !a[0].ArrVal() || a[0].ArrVal()->Dims() != 1) Throw(13);
  if (a[1].IsNull()) Throw(94);
  QString m = Str(a[1]);
  bool include = Has(a, n, 2) ? a[2].ToBool() : true;
  Qt::CaseSensitivity cs = Cmp(a, n, 3);
  std::vector<V> out;
  for (const V& v : a[0].ArrVal()->data) {
    QString s = v.IsNull() ? QString() : Str(v);
    // With include False the elements that do not contain the text are kept. Null elements were
    // turned into empty text above and are tested like that.
    if (s.contains(m, cs) == include) out.push_back(V::Str(s));
  }
  o = V::Array(ArrayData::FromList(std::move(out)));
}

// ---- conversion and maths ----

void fCInt(Interp&, const V* a, int, V& o) { o = V::Int(a[0].ToInt()); }
void fCLng(Interp&, const V* a, int, V& o) { o = V::Long(a[0].ToLong()); }
void fCDbl(Interp&, const V* a, int, V& o) { o = V::Double(a[0].ToDouble()); }
void fCSng(Interp&, const V* a, int, V& o) {
  double d = a[0].ToDouble();
  // Must come before the cast, since converting a double outside the range of float is undefined
  // in C++. The bound is the largest finite float.
  if (std::fabs(d) > 3.402823466e38) Throw(6);
  o = V::Single(static_cast<float>(d));
}
void fCStr(Interp&, const V* a, int, V& o) { o = V::Str(Str(a[0])); }
void fCBool(Interp&, const V* a, int, V& o) { o = V::Bool(a[0].ToBool()); }
void fCByte(Interp&, const V* a, int, V& o) {
  // Rounding comes before the range test, so the limits apply to the rounded value: 254.5 rounds
  // to the even 254 and passes, 255.5 rounds to 256 and raises error 6.
  double d = ops::RoundHalfEven(a[0].ToDouble());
  if (!(d >= 0 && d <= 255)) Throw(6);
  o = V::Byte(static_cast<uint8_t>(d));
}
void fCDate(Interp&, const V* a, int, V& o) { o = V::Date(ToDate(a[0])); }
void fCCur(Interp&, const V* a, int, V& o) {
  V v = a[0].Value();
  // A Currency value is passed on as it is. The way through double would lose digits of large
  // amounts, as a double holds only about 15 to 17 significant ones.
  if (v.Type() == vtCurrency) { o = v; return; }
  // Currency is a 64-bit integer counting ten-thousandths: 1.23456 becomes 12345.6, is rounded to
  // 12346 and so stands for 1.2346. The limits lie just inside the int64_t range, which keeps the
  // cast defined.
  double d = v.ToDouble() * 10000.0;
  if (!(d > -9.2e18 && d < 9.2e18)) Throw(6);
  o = V::Currency(static_cast<int64_t>(ops::RoundHalfEven(d)));
}
// Int and Fix keep the subtype.
void IntFix(const V* a, V& o, bool floorIt) {
  V v = a[0].Value();
  auto f = [&](double d) { return floorIt ? std::floor(d) : std::trunc(d); };
  switch (v.Type()) {
    case vtNull: o = v; return;
    case vtEmpty: o = V::Int(0); return;
    case vtInteger: case vtLong: case vtByte: o = v; return;
    case vtBoolean: o = V::Int(v.BoolVal() ? -1 : 0); return;
    case vtSingle: o = V::Single(static_cast<float>(f(v.SingleVal()))); return;
    case vtDate: o = V::Date(f(v.DateVal())); return;
    case vtCurrency: {
      int64_t c = v.CurrencyVal();
      // Works on the scaled integer to stay exact. C++ division cuts towards zero, which is what
      // Fix needs; Int has to go one lower for a negative remainder. For -2.5, stored as -25000, q
      // is -2 and r is -5000: Fix gives -2, Int gives -3.
      int64_t q = c / 10000, r = c % 10000;
      if (floorIt && r < 0) --q;
      o = V::Currency(q * 10000);
      return;
    }
    default: o = V::Double(f(v.ToDouble())); return;
  }
}
void fInt(Interp&, const V* a, int, V& o) { IntFix(a, o, true); }
void fFix(Interp&, const V* a, int, V& o) { IntFix(a, o, false); }
void fRound(Interp&, const V* a, int n, V& o) {
  V v = a[0].Value();
  if (v.IsNull()) { o = v; return; }
  int digits = Has(a, n, 1) ? Lng(a[1]) : 0;
  if (digits < 0) Throw(5);
  // Whole numbers need no rounding for any digit count and keep their subtype, except that a
  // Boolean becomes the Integer -1 or 0.
  if (v.IsIntegral()) { o = v.Type() == vtBoolean ? V::Int(v.IntegralVal()) : v; return; }
  double d = v.ToDouble();
  double r;
  if (digits == 0) r = ops::RoundHalfEven(d);
  else {
    // The exponent is capped at 22 because 10^22 is the largest power of ten a double holds
    // exactly. Halves go to the even neighbour: Round(0.125, 2) scales to 12.5, rounds to 12 and
    // gives 0.12.
    double p = std::pow(10.0, std::min(digits, 22));
    double scaled = d * p;
    // When scaling overflows or comes near it, the number is so large that it has no decimals to
    // round, and it is returned unchanged.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e300) r = d;
    else r = ops::RoundHalfEven(scaled) / p;
  }
  if (v.Type() == vtSingle) o = V::Single(static_cast<float>(r));
  else o = V::Double(r);
}
void fAbs(Interp&, const V* a, int, V& o) {
  V v = a[0].Value();
  switch (v.Type()) {
    case vtNull: o = v; return;
    case vtEmpty: o = V::Int(0); return;
    // The value is widened to 32 bits first, because 32768 does not fit an Integer: Abs of the
    // Integer -32768 becomes a Long.
    case vtInteger: o = V::Integral(std::abs(static_cast<int32_t>(v.IntVal()))); return;
    case vtLong:
      // The lowest Long has no positive counterpart in 32 bits and std::abs would overflow on it,
      // so the result changes to Double.
      if (v.LongVal() == INT32_MIN) o = V::Double(2147483648.0);
      else o = V::Long(std::abs(v.LongVal()));
      return;
    case vtByte: o = v; return;
    case vtBoolean: o = V::Int(v.BoolVal() ? 1 : 0); return;
    case vtSingle: o = V::Single(std::fabs(v.SingleVal())); return;
    case vtCurrency: o = V::Currency(v.CurrencyVal() < 0 ? -v.CurrencyVal() : v.CurrencyVal()); return;
    default: o = V::Double(std::fabs(v.ToDouble())); return;
  }
}
void fSgn(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) Throw(94);
  double d = a[0].ToDouble();
  o = V::Int(d > 0 ? 1 : d < 0 ? -1 : 0);
}
// Turns an infinite or undefined result into error 6 so that it never reaches the script: Exp(710)
// is too large for a double and ends here.
V Checked(double d) {
  if (!std::isfinite(d)) Throw(6);
  return V::Double(d);
}
void fSqr(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  double d = a[0].ToDouble();
  if (d < 0) Throw(5);
  o = V::Double(std::sqrt(d));
}
void fExp(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : Checked(std::exp(a[0].ToDouble())); }
void fLog(Interp&, const V* a, int, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  double d = a[0].ToDouble();
  if (d <= 0) Throw(5);
  o = V::Double(std::log(d));
}
void fSin(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : Checked(std::sin(a[0].ToDouble())); }
void fCos(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : Checked(std::cos(a[0].ToDouble())); }
void fTan(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : Checked(std::tan(a[0].ToDouble())); }
void fAtn(Interp&, const V* a, int, V& o) { o = a[0].IsNull() ? V::Null() : Checked(std::atan(a[0].ToDouble())); }

// The classic generator of the Basic run-time library.
void fRnd(Interp& in, const V* a, int n, V& o) {
  Session& s = *in.S;
  // A left-out argument acts like any positive one and gives the next number of the sequence; zero
  // and negative arguments are treated apart below.
  double arg = Has(a, n, 0) ? a[0].ToDouble() : 1.0;
  // A negative argument sets the seed from its own bits, without regard to the old seed, so the
  // same negative number always gives the same result and restarts the same sequence.
  if (arg < 0) {
    float f = static_cast<float>(arg);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    s.rndSeed = (bits + (bits >> 24)) & 0xFFFFFF;
  }
  // For an argument of 0 the step is left out, so the number is computed again from the present
  // seed. The unsigned product may wrap around, which does no harm as only the low 24 bits are
  // kept.
  if (arg != 0) s.rndSeed = (s.rndSeed * 1140671485u + 12820163u) & 0xFFFFFF;
  // Divides the 24-bit seed by 2^24. A float holds each such seed exactly, so the result is at
  // least 0 and always below 1.
  s.lastRnd = static_cast<float>(s.rndSeed) / 16777216.0f;
  o = V::Single(s.lastRnd);
}
void fRandomize(Interp& in, const V* a, int n, V& o) {
  Session& s = *in.S;
  double seed;
  if (Has(a, n, 0)) seed = a[0].ToDouble();
  else seed = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
  float f = static_cast<float>(seed);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // Folds the upper and lower half of the float's bits into 16 bits and moves them to bits 8 to
  // 23, the part of the seed that is replaced next.
  bits = ((bits & 0xFFFF) ^ (bits >> 16)) << 8;
  // The low byte of the old seed survives, so the same Randomize argument can start different
  // sequences. To repeat one, a script calls Rnd with a negative number first, which fixes the
  // whole seed.
  s.rndSeed = (s.rndSeed & 0xFF0000FFu) | (bits & 0x00FFFF00u);
  s.rndSeed &= 0xFFFFFF;
  o = V();
}

// ---- inspection ----

void fIsNumeric(Interp&, const V* a, int, V& o) {
  V v = a[0].IsObject() ? V() : a[0];
  if (a[0].IsObject()) {
    // An object that cannot supply a default value is simply not numeric; the script gets False
    // and not the error.
    try { v = a[0].Value(); } catch (const ScriptException&) { o = V::Bool(false); return; }
  }
  double d;
  switch (v.Type()) {
    case vtString: o = V::Bool(ops::ParseNumber(v.StrVal(), d)); return;
    case vtNull: case vtDate: case vtArray: case vtError: case vtObject: o = V::Bool(false); return;
    // What remains are the number subtypes together with Boolean and Empty, which count as
    // numeric.
    default: o = V::Bool(true); return;
  }
}
void fIsEmpty(Interp&, const V* a, int, V& o) { o = V::Bool(a[0].IsEmpty()); }
void fIsNull(Interp&, const V* a, int, V& o) { o = V::Bool(a[0].IsNull()); }
void fIsArray(Interp&, const V* a, int, V& o) { o = V::Bool(a[0].IsArray()); }
void fIsObject(Interp&, const V* a, int, V& o) { o = V::Bool(a[0].IsObject()); }
void fIsDate(Interp&, const V* a, int, V& o) {
  double d;
  // Numbers give False, although ToDate would accept many of them as a day count.
  o = V::Bool(a[0].Type() == vtDate || (a[0].IsString() && ops::ParseDate(a[0].StrVal(), d)));
}
void fVarType(Interp&, const V* a, int, V& o) { o = V::Int(static_cast<int16_t>(a[0].Type())); }
void fTypeName(Interp&, const V* a, int, V& o) {
  const V& v = a[0];
  QString t;
  switch (v.Type()) {
    case vtEmpty: t = "Empty"; break;
    case vtNull: t = "Null"; break;
    case vtInteger: t = "Integer"; break;
    case vtLong: t = "Long"; break;
    case vtSingle: t = "Single"; break;
    case vtDouble: t = "Double"; break;
    case vtCurrency: t = "Currency"; break;
    case vtDate: t = "Date"; break;
    case vtString: t = "String"; break;
    case vtBoolean: t = "Boolean"; break;
    case vtByte: t = "Byte"; break;
    case vtError: t = "Error"; break;
    case vtArray: t = "Variant()"; break;
    // An object names its own type. An object Variant holding a null pointer is Nothing and must
    // not be asked.
    case vtObject: t = v.ObjVal() ? v.ObjVal()->TypeName() : QStringLiteral("Nothing"); break;
    default: t = "Unknown"; break;
  }
  o = V::Str(t);
}
void Bound(const V* a, int n, V& o, bool upper) {
  if (!a[0].IsArray() || !a[0].ArrVal()) Throw(13);
  const ArrayData& arr = *a[0].ArrVal();
  // Dimensions are counted from 1 in the script and from 0 in ubound. An array without any
  // dimension fails the test below for every value and raises error 9.
  int dim = Has(a, n, 1) ? Lng(a[1]) : 1;
  if (dim < 1 || dim > arr.Dims()) Throw(9);
  o = V::Long(upper ? arr.ubound[dim - 1] : 0);
}
void fUBound(Interp&, const V* a, int n, V& o) { Bound(a, n, o, true); }
void fLBound(Interp&, const V* a, int n, V& o) { Bound(a, n, o, false); }
void fArray(Interp&, const V* a, int n, V& o) {
  std::vector<V> items;
  items.reserve(n);
  // A left-out element, as in Array(1, , 3), is stored as Empty, so the Missing marker does not
  // get into script data.
  for (int k = 0; k < n; ++k) items.push_back(a[k].IsMissing() ? V() : a[k]);
  o = V::Array(ArrayData::FromList(std::move(items)));
}

// ---- formatting ----

QString Group(const QString& digits) {
  QString out;
  int n = digits.size();
  for (int k = 0; k < n; ++k) {
    // Puts a comma where the number of digits still to come is a multiple of three: with 1234567
    // that is before the second and the fifth digit, giving 1,234,567. The text must hold digits
    // only, so the caller keeps sign and decimals apart.
    if (k > 0 && (n - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}
// Common part of the number, percent and currency formats. The index first is that of the digit
// count; leading zero, parentheses and grouping follow it in this order.
QString FormatNum(double d, const V* a, int n, int first) {
  int digits = Has(a, n, first) ? Lng(a[first]) : -1;
  if (digits == -1) digits = 2;
  if (digits < -1 || digits > 99) Throw(5);
  auto tri = [&](int k, bool def) {
    if (!Has(a, n, k)) return def;
    int32_t t = Lng(a[k]);
    // The switches have three states: -2 (vbUseDefault) takes the default, 0 is off and any other
    // value is on.
    return t == -2 ? def : t != 0;
  };
  bool lead = tri(first + 1, true), parens = tri(first + 2, false), group = tri(first + 3, true);
  bool neg = d < 0;
  double p = std::pow(10.0, digits);
  // The amount is rounded without its sign, which is added back as text at the end so that it can
  // also become parentheses.
  double r = ops::RoundHalfEven(std::fabs(d) * p) / p;
  // A negative number that rounds to zero loses its sign: -0.001 with two digits gives "0.00" and
  // not "-0.00".
  if (r == 0) neg = false;
  QString s = QString::number(r, 'f', digits);
  QString ip = s, fp;
  int dot = s.indexOf('.');
  if (dot >= 0) { ip = s.left(dot); fp = s.mid(dot + 1); }
  // Without the leading zero 0.5 is shown as ".50". With no decimals the zero has to stay, or the
  // result would be empty.
  if (ip == "0" && !lead && digits > 0) ip.clear();
  if (group) ip = Group(ip);
  QString out = fp.isEmpty() ? ip : ip + '.' + fp;
  if (neg) out = parens ? '(' + out + ')' : '-' + out;
  return out;
}
void fFormatNumber(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) Throw(94);
  o = V::Str(FormatNum(a[0].ToDouble(), a, n, 1));
}
void fFormatPercent(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) Throw(94);
  o = V::Str(FormatNum(a[0].ToDouble() * 100.0, a, n, 1) + '%');
}
void fFormatCurrency(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) Throw(94);
  QString s = FormatNum(a[0].ToDouble(), a, n, 1);
  // The currency sign belongs between the minus or the opening parenthesis and the digits: "-5.00"
  // becomes "-$5.00" and "(5.00)" becomes "($5.00)".
  if (s.startsWith('-')) o = V::Str("-$" + s.mid(1));
  else if (s.startsWith('(')) o = V::Str("($" + s.mid(1));
  else o = V::Str('$' + s);
}
void fFormatDateTime(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) Throw(94);
  int f = Has(a, n, 1) ? Lng(a[1]) : 0;
  if (f < 0 || f > 4) Throw(5);
  o = V::Str(ops::FormatDatePart(ToDate(a[0]), f));
}

// ---- date and time ----

void fNow(Interp&, const V*, int, V& o) { o = V::Date(ops::NowDate()); }
void fDate(Interp&, const V*, int, V& o) { o = V::Date(std::floor(ops::NowDate())); }
void fTime(Interp&, const V*, int, V& o) {
  // The clock is read once and both parts come from that reading; two readings could fall on
  // either side of midnight.
  double d = ops::NowDate();
  o = V::Date(d - std::floor(d));
}
void fTimer(Interp&, const V*, int, V& o) {
  // The integer division cuts the milliseconds to hundredths of a second before the change to
  // float: 12345678 ms gives 12345.67.
  o = V::Single(static_cast<float>(QTime::currentTime().msecsSinceStartOfDay() / 10) / 100.0f);
}
enum Part { pY, pMo, pD, pH, pMi, pS };
void DatePartOf(const V* a, V& o, Part p) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  int y, mo, d, h, mi, s;
  ops::SplitDate(ToDate(a[0]), y, mo, d, h, mi, s);
  int r = p == pY ? y : p == pMo ? mo : p == pD ? d : p == pH ? h : p == pMi ? mi : s;
  o = V::Int(static_cast<int16_t>(r));
}
void fYear(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pY); }
void fMonth(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pMo); }
void fDay(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pD); }
void fHour(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pH); }
void fMinute(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pMi); }
void fSecond(Interp&, const V* a, int, V& o) { DatePartOf(a, o, pS); }
int FirstDay(const V* a, int n, int k) {
  int f = Has(a, n, k) ? Lng(a[k]) : 1;
  // 0 asks for the system's first day of the week; this engine always takes Sunday for it.
  if (f == 0) f = 1;
  if (f < 1 || f > 7) Throw(5);
  return f;
}
void fWeekday(Interp&, const V* a, int n, V& o) {
  if (a[0].IsNull()) { o = V::Null(); return; }
  int w = ops::WeekdayOf(ToDate(a[0]));
  int f = FirstDay(a, n, 1);
  // Counts the day from the chosen first day; adding 7 keeps the remainder from going negative.
  // With Monday (2) as first day, Sunday (1) gives (1 - 2 + 7) % 7 + 1 = 7.
  o = V::Int(static_cast<int16_t>((w - f + 7) % 7 + 1));
}
// The index in the table is the code that DateAdd, DateDiff and DatePart switch on, so the order
// must not change. DateAdd also relies on 0 to 2 being month based and 7 to 9 being parts of a
// day. Minutes are "n", because "m" is the month.
int IntervalCode(const V& v) {
  QString s = v.ToString().toLower();
  static const char* k[] = {"yyyy", "q", "m", "y", "d", "w", "ww", "h", "n", "s"};
  for (int i = 0; i < 10; ++i)
    if (s == k[i]) return i;
  Throw(5);
}
void fDateAdd(Interp&, const V* a, int, V& o) {
  int iv = IntervalCode(a[0]);
  // A fraction of an interval is dropped towards zero. The limit that follows keeps the casts and
  // the month arithmetic well inside 64 bits.
  double num = std::trunc(a[1].ToDouble());
  if (!(std::fabs(num) < 1e10)) Throw(5);
  double d = ToDate(a[2]);
  double r;
  if (iv <= 2) {
    int y, mo, dd, h, mi, s;
    ops::SplitDate(d, y, mo, dd, h, mi, s);
    int64_t months = static_cast<int64_t>(num) * (iv == 0 ? 12 : iv == 1 ? 3 : 1);
    // Counts months from 0, so that division gives the year and the remainder the month. One month
    // back from January 2020 gives tm = -1, ny = 2019 and nm = 12.
    int64_t tm = static_cast<int64_t>(mo) - 1 + months;
    // C++ division cuts towards zero; subtracting 11 first makes it round down for negative month
    // counts, so that -1 belongs to the previous year and not to the same one.
    int64_t ny = y + (tm >= 0 ? tm / 12 : (tm - 11) / 12);
    int64_t nm = ((tm % 12) + 12) % 12 + 1;
    if (ny < 100 || ny > 9999) Throw(5);
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day is held to the last day of the target month, leap years included: 31 January plus
    // one month is 28 or 29 February and does not run over into March.
    int last = mdays[nm - 1] + (nm == 2 && ((ny % 4 == 0 && ny % 100 != 0) || ny % 400 == 0) ? 1 : 0);
    double day = ops::DateSerial(ny, nm, std::min<int64_t>(dd, last));
    double frac = std::fabs(d - std::trunc(d));
    // In dates before day 0 (30 December 1899) the time of day is counted away from zero: -1.25 is
    // 6:00 on day -1. The fraction must therefore be subtracted for negative days.
    r = day >= 0 ? day + frac : day - frac;
  } else {
    double unit = (iv == 3 || iv == 4 || iv == 5) ? 1.0 : iv == 6 ? 7.0 : iv == 7 ? 1.0 / 24 : iv == 8 ? 1.0 / 1440 : 1.0 / 86400;
    r = d + num * unit;
    // Fractions such as 1/24 have no exact binary form, so the sum is set back to whole seconds;
    // otherwise a time could fall just short of the intended second.
    if (iv >= 7) r = std::round(r * 86400.0) / 86400.0;
  }
  if (!(r >= -657434.0 && r < 2958466.0)) Throw(5);
  o = V::Date(r);
}
// Counts the interval boundaries between the two dates, not the time elapsed: from 31 December to
// 1 January "yyyy" gives 1. The interval "w" is the exception and counts full spans of seven days.
void fDateDiff(Interp&, const V* a, int n, V& o) {
  int iv = IntervalCode(a[0]);
  double d1 = ToDate(a[1]), d2 = ToDate(a[2]);
  int y1, m1, dd1, h1, mi1, s1, y2, m2, dd2, h2, mi2, s2;
  ops::SplitDate(d1, y1, m1, dd1, h1, mi1, s1);
  ops::SplitDate(d2, y2, m2, dd2, h2, mi2, s2);
  double r;
  switch (iv) {
    case 0: r = y2 - y1; break;
    // Numbers the quarters through all years: December 2020 is 2020 * 4 + 3 = 8083 and January
    // 2021 is 8084, so the difference is 1.
    case 1: r = (y2 * 4 + (m2 - 1) / 3) - (y1 * 4 + (m1 - 1) / 3); break;
    case 2: r = (y2 * 12 + m2) - (y1 * 12 + m1); break;
    case 3: case 4: r = std::floor(d2) - std::floor(d1); break;
    case 5: r = std::trunc((std::floor(d2) - std::floor(d1)) / 7); break;
    case 6: {
      int f = FirstDay(a, n, 3);
      // Moves a date back to the first day of its week. Two such dates are whole weeks apart, so
      // the division by 7 is exact. With Sunday as first day, Saturday to the next day is one week
      // here but 0 for "w".
      auto weekStart = [&](double d) {
        double day = std::floor(d);
        int w = ops::WeekdayOf(day);
        return day - ((w - f + 7) % 7);
      };
      r = (weekStart(d2) - weekStart(d1)) / 7;
      break;
    }
    default: {
      // The seconds are put together from the split parts, because the binary fraction of a date
      // could lie slightly off a full minute or hour and move the boundary.
      double secs1 = std::floor(d1) * 86400 + h1 * 3600 + mi1 * 60 + s1;
      double secs2 = std::floor(d2) * 86400 + h2 * 3600 + mi2 * 60 + s2;
      double unit = iv == 7 ? 3600 : iv == 8 ? 60 : 1;
      // Rounding each side down before subtracting is what makes it a count of boundaries: 10:59
      // to 11:00 is one hour for "h".
      r = std::floor(secs2 / unit) - std::floor(secs1 / unit);
      break;
    }
  }
  o = V::Long(static_cast<int32_t>(r));
}
void fDatePart(Interp&, const V* a, int n, V& o) {
  int iv = IntervalCode(a[0]);
  double d = ToDate(a[1]);
  int y, mo, dd, h, mi, s;
  ops::SplitDate(d, y, mo, dd, h, mi, s);
  int r = 0;
  switch (iv) {
    case 0: r = y; break;
    case 1: r = (mo - 1) / 3 + 1; break;
    case 2: r = mo; break;
    // The distance from 1 January is 0 on that day itself, hence the 1 added.
    case 3: r = static_cast<int>(std::floor(d) - ops::DateSerial(y, 1, 1)) + 1; break;
    case 4: r = dd; break;
    case 5: r = (ops::WeekdayOf(d) - FirstDay(a, n, 2) + 7) % 7 + 1; break;
    case 6: r = static_cast<int>((std::floor(d) - ops::DateSerial(y, 1, 1)) / 7) + 1; break;
    case 7: r = h; break;
    case 8: r = mi; break;
    default: r = s; break;
  }
  o = V::Int(static_cast<int16_t>(r));
}
int64_t WholeArg(const V& v) {
  // Bounds the parts of a date or time before the cast to an integer, so that later calculations
  // with them have ample room. Fractions are rounded, halves to the even number.
  double d = ops::RoundHalfEven(v.ToDouble());
  if (!(d > -1e9 && d < 1e9)) Throw(5);
  return static_cast<int64_t>(d);
}
void fDateSerial(Interp&, const V* a, int, V& o) {
  if (AnyNull(a, 3)) Throw(94);
  o = V::Date(ops::DateSerial(WholeArg(a[0]), WholeArg(a[1]), WholeArg(a[2])));
}
void fTimeSerial(Interp&, const V* a, int, V& o) {
  if (AnyNull(a, 3)) Throw(94);
  double t = ops::TimeSerial(WholeArg(a[0]), WholeArg(a[1]), WholeArg(a[2]));
  if (t < 0) t = -t;  // before midnight is the fraction of day 0 counted backwards
  o = V::Date(t);
}
void fDateValue(Interp&, const V* a, int, V& o) {
  double d = ToDate(a[0]);
  // Cuts towards zero for both signs, because the time of a negative date is counted away from
  // zero: -1.25 gives day -1, where floor would give -2.
  o = V::Date(d >= 0 ? std::floor(d) : std::ceil(d));
}
void fTimeValue(Interp&, const V* a, int, V& o) {
  double d = ToDate(a[0]);
  // The time is the size of the fraction whatever the sign, so -1.25 gives 0.25, which is 6:00.
  o = V::Date(std::fabs(d - std::trunc(d)));
}
void fMonthName(Interp&, const V* a, int n, V& o) {
  static const char* m[] = {"January", "February", "March", "April", "May", "June", "July",
                            "August", "September", "October", "November", "December"};
  int k = Lng(a[0]);
  if (k < 1 || k > 12) Throw(5);
  QString s = m[k - 1];
  if (Has(a, n, 1) && a[1].ToBool()) s = s.left(3);
  o = V::Str(s);
}
void fWeekdayName(Interp&, const V* a, int n, V& o) {
  static const char* d[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  int k = Lng(a[0]);
  if (k < 1 || k > 7) Throw(5);
  int f = FirstDay(a, n, 2);
  // The number counts from the chosen first day, the table from Sunday: with Monday (2) as first
  // day, day 1 gives index (0 + 1) % 7 = 1, Monday, and day 7 wraps around to Sunday.
  QString s = d[(k - 1 + f - 1) % 7];
  if (Has(a, n, 1) && a[1].ToBool()) s = s.left(3);
  o = V::Str(s);
}

// ---- user interface ----

// Time in a box the user answers does not count towards the time-out.
struct PauseClock {
  Interp& in;
  QElapsedTimer t;
  explicit PauseClock(Interp& i) : in(i) { t.start(); }
  // The destructor moves the deadline on by the time spent in the box, so it also happens when the
  // box call leaves by an exception. The Interp is held by reference and must outlive this object.
  ~PauseClock() {
    in.deadline += t.elapsed();
    in.budget = 1;
  }
};

void fMsgBox(Interp& in, const V* a, int n, V& o) {
  QString prompt = a[0].IsNull() ? QString() : Str(a[0]);
  int32_t b = Has(a, n, 1) ? Lng(a[1]) : 0;
  QString title = Has(a, n, 2) && !a[2].IsNull() ? Str(a[2]) : QStringLiteral("VBScript");
  // The argument is a sum of flags taken apart by masks. For 3 + 32 + 256 = 291 the low bits give
  // set 3 (Yes, No, Cancel), 32 gives the question icon, and 256 makes the second button, No, the
  // default. Sets 6 and 7 do not exist and raise error 5.
  int set = b & 7;
  if (set > 5) Throw(5);
  // Indexed by the button set. The order inside a row is the button order the default flag counts
  // in, so changing it changes which button is the default.
  static const std::vector<int> ids[] = {
      {zplat::IDOK},
      {zplat::IDOK, zplat::IDCANCEL},
      {zplat::IDABORT, zplat::IDRETRY, zplat::IDIGNORE},
      {zplat::IDYES, zplat::IDNO, zplat::IDCANCEL},
      {zplat::IDYES, zplat::IDNO},
      {zplat::IDRETRY, zplat::IDCANCEL},
  };
  zplat::MsgIcon icon = zplat::MsgIcon::None;
  switch (b & 0x70) {
    case 16: icon = zplat::MsgIcon::Error; break;
    case 32: icon = zplat::MsgIcon::Question; break;
    case 48: icon = zplat::MsgIcon::Warning; break;
    case 64: icon = zplat::MsgIcon::Information; break;
    default: break;
  }
  size_t defIdx = static_cast<size_t>((b & 0x300) >> 8);
  const std::vector<int>& set_ids = ids[set];
  // A default button the set does not have, such as the third of Yes and No, falls back to the
  // first.
  int def = defIdx < set_ids.size() ? set_ids[defIdx] : set_ids[0];
  int r;
  {
    // The inner block ends the pause before CheckAbort runs, so that the deadline has already been
    // moved by then.
    PauseClock pc(in);
    r = zplat::MessageBox(prompt, icon, static_cast<zplat::MsgButtons>(set), title, def, in.Site());
  }
  // The host can call Reset while the box is open, so the abort state is looked at before the
  // script goes on with the answer.
  in.CheckAbort();
  // An answer outside the seven button codes counts as OK when OK is the only button, else as
  // Cancel.
  if (r < 1 || r > 7) r = set == 0 ? zplat::IDOK : zplat::IDCANCEL;
  o = V::Int(static_cast<int16_t>(r));
}
void fInputBox(Interp& in, const V* a, int n, V& o) {
  QString prompt = a[0].IsNull() ? QString() : Str(a[0]);
  QString title = Has(a, n, 1) && !a[1].IsNull() ? Str(a[1]) : QStringLiteral("VBScript");
  QString def = Has(a, n, 2) && !a[2].IsNull() ? Str(a[2]) : QString();
  std::optional<QString> r;
  {
    PauseClock pc(in);
    r = zplat::InputQuery(title, prompt, def, in.Site());
  }
  in.CheckAbort();
  // Cancel gives an empty string, so a script cannot tell it from OK with an empty field.
  o = V::Str(r ? *r : QString());
}

// ---- objects ----

void fCreateObject(Interp& in, const V* a, int, V& o) {
  QString id = Str(a[0]);
  o = V::Object(in.Create(id));
}
void fGetObject(Interp&, const V*, int, V&) { Throw(429); }
void fErr(Interp& in, const V*, int, V& o) {
  // Made at the first use and then kept in the session, so each mention of Err reaches the same
  // object.
  if (!in.S->err) in.S->err = MakeErrObject(*in.S);
  o = V::Object(in.S->err);
}
void fScriptEngine(Interp&, const V*, int, V& o) { o = V::Str(QStringLiteral("VBScript")); }
void fEngineMajor(Interp&, const V*, int, V& o) { o = V::Long(5); }
void fEngineMinor(Interp&, const V*, int, V& o) { o = V::Long(8); }
void fEngineBuild(Interp&, const V*, int, V& o) { o = V::Long(16384); }

// Each row holds the lower-case name, the least and the greatest number of arguments (-1 for no
// limit) and the function. The functions read their required arguments without a check, so the
// minimum must cover each index used without Has().
const BuiltinDef kBuiltins[] = {
    {"len", 1, 1, fLen}, {"left", 2, 2, fLeft}, {"right", 2, 2, fRight}, {"mid", 2, 3, fMid},
    {"instr", 2, 4, fInStr}, {"instrrev", 2, 4, fInStrRev}, {"lcase", 1, 1, fLCase}, {"ucase", 1, 1, fUCase},
    {"trim", 1, 1, fTrim}, {"ltrim", 1, 1, fLTrim}, {"rtrim", 1, 1, fRTrim}, {"replace", 3, 6, fReplace},
    {"split", 1, 4, fSplit}, {"join", 1, 2, fJoin}, {"space", 1, 1, fSpace}, {"string", 2, 2, fString},
    {"strcomp", 2, 3, fStrComp}, {"strreverse", 1, 1, fStrReverse}, {"chr", 1, 1, fChr}, {"chrw", 1, 1, fChrW},
    {"asc", 1, 1, fAsc}, {"ascw", 1, 1, fAscW}, {"hex", 1, 1, fHex}, {"oct", 1, 1, fOct},
    {"filter", 2, 4, fFilter}, {"cint", 1, 1, fCInt}, {"clng", 1, 1, fCLng}, {"cdbl", 1, 1, fCDbl},
    {"csng", 1, 1, fCSng}, {"cstr", 1, 1, fCStr}, {"cbool", 1, 1, fCBool}, {"cbyte", 1, 1, fCByte},
    {"cdate", 1, 1, fCDate}, {"ccur", 1, 1, fCCur}, {"int", 1, 1, fInt}, {"fix", 1, 1, fFix},
    {"round", 1, 2, fRound}, {"abs", 1, 1, fAbs}, {"sgn", 1, 1, fSgn}, {"sqr", 1, 1, fSqr}, {"exp", 1, 1, fExp},
    {"log", 1, 1, fLog}, {"sin", 1, 1, fSin}, {"cos", 1, 1, fCos}, {"tan", 1, 1, fTan}, {"atn", 1, 1, fAtn},
    {"rnd", 0, 1, fRnd}, {"randomize", 0, 1, fRandomize}, {"isnumeric", 1, 1, fIsNumeric},
    {"isempty", 1, 1, fIsEmpty}, {"isnull", 1, 1, fIsNull}, {"isarray", 1, 1, fIsArray},
    {"isobject", 1, 1, fIsObject}, {"isdate", 1, 1, fIsDate}, {"vartype", 1, 1, fVarType},
    {"typename", 1, 1, fTypeName}, {"ubound", 1, 2, fUBound}, {"lbound", 1, 2, fLBound},
    {"array", 0, -1, fArray}, {"formatnumber", 1, 5, fFormatNumber}, {"formatpercent", 1, 5, fFormatPercent},
    {"formatcurrency", 1, 5, fFormatCurrency}, {"formatdatetime", 1, 2, fFormatDateTime}, {"now", 0, 0, fNow},
    {"date", 0, 0, fDate}, {"time", 0, 0, fTime}, {"timer", 0, 0, fTimer}, {"year", 1, 1, fYear},
    {"month", 1, 1, fMonth}, {"day", 1, 1, fDay}, {"hour", 1, 1, fHour}, {"minute", 1, 1, fMinute},
    {"second", 1, 1, fSecond}, {"weekday", 1, 2, fWeekday}, {"dateadd", 3, 3, fDateAdd},
    {"datediff", 3, 5, fDateDiff}, {"datepart", 2, 4, fDatePart}, {"dateserial", 3, 3, fDateSerial},
    {"timeserial", 3, 3, fTimeSerial}, {"datevalue", 1, 1, fDateValue}, {"timevalue", 1, 1, fTimeValue},
    {"monthname", 1, 2, fMonthName}, {"weekdayname", 1, 3, fWeekdayName}, {"msgbox", 1, 5, fMsgBox},
    {"inputbox", 1, 7, fInputBox}, {"createobject", 1, 2, fCreateObject}, {"getobject", 0, 2, fGetObject},
    {"err", 0, 0, fErr}, {"scriptengine", 0, 0, fScriptEngine},
    {"scriptenginemajorversion", 0, 0, fEngineMajor}, {"scriptengineminorversion", 0, 0, fEngineMinor},
    {"scriptenginebuildversion", 0, 0, fEngineBuild},
};

}  // namespace

const BuiltinDef* FindBuiltin(const QString& low) {
  // Built once, at the first call. The map stores pointers into the static table, so they stay
  // valid for the whole run. The keys are lower case and the caller must pass the name that way;
  // an unknown name gives nullptr.
  static const QHash<QString, const BuiltinDef*> map = [] {
    QHash<QString, const BuiltinDef*> m;
    for (const auto& b : kBuiltins) m.insert(QString::fromLatin1(b.name), &b);
    return m;
  }();
  return map.value(low, nullptr);
}

bool FindConstant(const QString& low, Variant& value) {
  static const QHash<QString, Variant> map = [] {
    QHash<QString, Variant> m;
    // Gives an Integer where the number fits 16 bits, else a Long. The next helper forces Long for
    // constants that must have it whatever their size: vbBlack is 0 but a Long, like the other
    // colours.
    auto i = [&](const char* n, int32_t v) { m.insert(QString::fromLatin1(n), Variant::Integral(v)); };
    auto l = [&](const char* n, int32_t v) { m.insert(QString::fromLatin1(n), Variant::Long(v)); };
    auto s = [&](const char* n, QString v) { m.insert(QString::fromLatin1(n), Variant::Str(v)); };
    s("vbcr", "\r"); s("vblf", "\n"); s("vbcrlf", "\r\n"); s("vbnewline", "\r\n"); s("vbtab", "\t");
    // vbNullString has no characters, while vbNullChar is a string of length 1 whose character has
    // the code 0.
    s("vbnullstring", QString()); s("vbnullchar", QString(QChar(0))); s("vbformfeed", "\f");
    s("vbverticaltab", "\v"); s("vbback", "\b");
    i("vbokonly", 0); i("vbokcancel", 1); i("vbabortretryignore", 2); i("vbyesnocancel", 3); i("vbyesno", 4);
    i("vbretrycancel", 5); i("vbcritical", 16); i("vbquestion", 32); i("vbexclamation", 48);
    i("vbinformation", 64); i("vbdefaultbutton1", 0); i("vbdefaultbutton2", 256); i("vbdefaultbutton3", 512);
    i("vbdefaultbutton4", 768); i("vbapplicationmodal", 0); i("vbsystemmodal", 4096);
    i("vbmsgboxhelpbutton", 16384); l("vbmsgboxsetforeground", 65536); l("vbmsgboxright", 524288);
    l("vbmsgboxrtlreading", 1048576);
    i("vbok", 1); i("vbcancel", 2); i("vbabort", 3); i("vbretry", 4); i("vbignore", 5); i("vbyes", 6);
    i("vbno", 7); i("vbbinarycompare", 0); i("vbtextcompare", 1); i("vbdatabasecompare", 2);
    i("vbempty", 0); i("vbnull", 1); i("vbinteger", 2); i("vblong", 3); i("vbsingle", 4); i("vbdouble", 5);
    i("vbcurrency", 6); i("vbdate", 7); i("vbstring", 8); i("vbobject", 9); i("vberror", 10);
    i("vbboolean", 11); i("vbvariant", 12); i("vbdataobject", 13); i("vbdecimal", 14); i("vbbyte", 17);
    i("vbarray", 8192);
    i("vbusesystemdayofweek", 0); i("vbsunday", 1); i("vbmonday", 2); i("vbtuesday", 3); i("vbwednesday", 4);
    i("vbthursday", 5); i("vbfriday", 6); i("vbsaturday", 7); i("vbusesystem", 0); i("vbfirstjan1", 1);
    i("vbfirstfourdays", 2); i("vbfirstfullweek", 3);
    i("vbgeneraldate", 0); i("vblongdate", 1); i("vbshortdate", 2); i("vblongtime", 3); i("vbshorttime", 4);
    i("vbusedefault", -2); i("vbtrue", -1); i("vbfalse", 0);
    // The cast keeps the bits and makes the value negative, -2147221504; scripts add their own
    // error numbers to it.
    l("vbobjecterror", static_cast<int32_t>(0x80040000u));
    l("vbblack", 0); l("vbred", 255); l("vbgreen", 65280); l("vbyellow", 65535); l("vbblue", 16711680);
    l("vbmagenta", 16711935); l("vbcyan", 16776960); l("vbwhite", 16777215);
    return m;
  }();
  auto it = map.find(low);
  // For an unknown name value is left untouched, so the caller may use it only after true.
  if (it == map.end()) return false;
  value = it.value();
  return true;
}

// ---- Err ----

class ErrObject : public IDispatchLike {
 public:
  explicit ErrObject(Session& s) : s_(s) {}
  // Failures take two ways: wrong use of a member sets err.number and returns false, while Raise
  // throws the error the script asked for. Number, source and description live in the session, so
  // changes made here are seen by the engine and the other way round.
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args, Variant& result,
              InvokeError& err) override {
    auto is = [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    // The empty name is the default property, so using Err by itself as a value reads the number.
    if (name.isEmpty() || is("number")) {
      if (kind == InvokeKind::Get) {
        if (!args.empty()) { err.number = 450; return false; }
        result = Variant::Long(s_.errNumber);
      } else {
        if (args.size() != 1) { err.number = 450; return false; }
        s_.errNumber = args[0].ToLong();
      }
      return true;
    }
    if (is("description") || is("source") || is("helpfile")) {
      QString* field = is("description") ? &s_.errDescription : is("source") ? &s_.errSource : &help_;
      if (kind == InvokeKind::Get) {
        if (!args.empty()) { err.number = 450; return false; }
        result = Variant::Str(*field);
      } else {
        if (args.size() != 1) { err.number = 450; return false; }
        *field = args[0].ToString();
      }
      return true;
    }
    if (is("helpcontext")) {
      if (kind == InvokeKind::Get) result = Variant::Long(helpContext_);
      else if (args.size() == 1) helpContext_ = args[0].ToLong();
      return true;
    }
    if (is("clear")) {
      // Method calls arrive with the kind Get, so an assignment to Clear is refused just as one
      // with arguments is.
      if (!args.empty() || kind != InvokeKind::Get) { err.number = 450; return false; }
      s_.errNumber = 0;
      s_.errSource.clear();
      s_.errDescription.clear();
      return true;
    }
    if (is("raise")) {
      if (args.empty() || args.size() > 5 || kind != InvokeKind::Get) { err.number = 450; return false; }
      // A number left out by position, as in Err.Raise , "src", is told apart from a wrong
      // argument count: 449 here, 450 above.
      if (args[0].IsMissing()) { err.number = 449; return false; }
      int32_t n = args[0].ToLong();
      // 0 means "no error" and so cannot be raised; the script gets error 5 instead.
      if (n == 0) { err.number = 5; return false; }
      ScriptException e(n);
      // Source and description are replaced only when given; otherwise what the exception got from
      // its number stays.
      if (args.size() > 1 && !args[1].IsMissing()) e.source = args[1].ToString();
      if (args.size() > 2 && !args[2].IsMissing()) e.description = args[2].ToString();
      throw e;
    }
    err.number = 438;
    return false;
  }
  QString TypeName() const override { return QStringLiteral("ErrObject"); }

 private:
  // A plain reference: the session holds this object by shared_ptr, and an owning pointer back
  // would make a cycle that is never freed. The session must therefore outlive any use of the
  // object.
  Session& s_;
  QString help_;
  int32_t helpContext_ = 0;
};

std::shared_ptr<IDispatchLike> MakeErrObject(Session& s) { return std::make_shared<ErrObject>(s); }

}  // namespace vbs
