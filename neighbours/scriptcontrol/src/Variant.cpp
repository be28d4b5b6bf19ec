// Variant conversions, operators and formatting.
#include <QDateTime>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Ops.h"

namespace vbs {

// Raises a script error by number alone. Callers rely on the exception to leave the function,
// which is why many branches below end in Throw with no return after it.
void Throw(int32_t number) { throw ScriptException(number); }

namespace {

bool IsSpace(QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == QChar(0xA0); }

// Decimal digits of n into buf (room for 11); returns their count. Qt's
// own formatting goes through the locale machinery, several times slower.
int IntDigits(int32_t n, char16_t* buf) {
  // Ten places suffice, because the largest magnitude, 2147483648, has ten digits. The sign goes
  // straight into buf, which is why buf needs eleven.
  char16_t rev[10];
  int k = 0;
  // The negation is done in unsigned arithmetic because -n would overflow for INT32_MIN. Here it
  // gives 2147483648 as wanted.
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // The body runs before the test so that 0 still yields one digit.
  do {
    rev[k++] = static_cast<char16_t>(u'0' + u % 10);
    u /= 10;
  } while (u);
  int len = 0;
  if (n < 0) buf[len++] = u'-';
  while (k) buf[len++] = rev[--k];
  return len;
}

// Texts of small integers are shared, as counters and indexes print them often.
QString SmallNumber(int32_t n) {
  // Built on the first call and kept for the life of the program. Entry 0 holds -1 and entry 1024
  // holds 1023, hence the n + 1 in the lookup.
  static const std::vector<QString> cache = [] {
    std::vector<QString> c;
    c.reserve(1025);
    for (int k = -1; k < 1024; ++k) c.push_back(QString::number(k));
    return c;
  }();
  if (n >= -1 && n < 1024) return cache[static_cast<size_t>(n + 1)];
  char16_t buf[11];
  const int len = IntDigits(n, buf);
  return QString(reinterpret_cast<const QChar*>(buf), len);
}

// The text of a value as Concat uses it: a string's own characters, an
// integral number's digits in buf, else the converted text in tmp.
QStringView ConcatText(const Variant& v, char16_t* buf, QString& tmp) {
  // The returned view owns nothing. It points into v, buf or tmp, so all three must outlive it.
  // Null gives an empty view, which lets Concat join Null to a string as if it were empty text.
  switch (v.Type()) {
    case vtString: return v.StrVal();
    case vtNull: return QStringView();
    case vtInteger: return QStringView(buf, IntDigits(v.IntVal(), buf));
    case vtLong: return QStringView(buf, IntDigits(v.LongVal(), buf));
    case vtByte: return QStringView(buf, IntDigits(v.ByteVal(), buf));
    default:
      tmp = v.ToString();
      return tmp;
  }
}

}  // namespace

bool Variant::IsNumeric() const {
  switch (Deref().vt_) {
    case vtEmpty: case vtInteger: case vtLong: case vtSingle: case vtDouble: case vtCurrency:
    case vtDate: case vtBoolean: case vtByte:
      return true;
    default:
      return false;
  }
}

// Replaces an object by the result of an argument-free Get call on it and returns other values as
// they are. The conversions and operators call this when they meet an object and then start again
// on the result.
Variant Variant::Value() const {
  const Variant& v = Deref();
  if (v.vt_ != vtObject) return v;
  // An object variable that holds nothing raises 91 before the pointer is used.
  if (!v.u_.o) Throw(91);
  std::vector<Variant> args;
  Variant result;
  InvokeError err;
  if (!v.u_.o->Invoke(QString(), InvokeKind::Get, args, result, err))
    throw ScriptException(err.number, err.description, err.source);
  // Just one level is resolved. Refusing an object as the result means that callers which recurse
  // on Value() stop after one step instead of following a chain of objects.
  if (result.Deref().vt_ == vtObject) Throw(13);
  return result;
}

// The common route for conversions that are not plainly integral. True is -1, Empty is 0, Null
// raises 94, and a string must parse as a number from end to end or it raises 13.
double Variant::ToDouble() const {
  const Variant& v = Deref();
  switch (v.vt_) {
    case vtEmpty: return 0;
    case vtNull: Throw(94);
    case vtBoolean: return v.u_.bo ? -1 : 0;
    case vtByte: return v.u_.by;
    case vtInteger: return v.u_.i;
    case vtLong: return v.u_.l;
    case vtSingle: return v.u_.f;
    case vtDouble: case vtDate: return v.u_.d;
    // Currency is stored as a whole count of ten-thousandths, so a stored 12345 means 1.2345.
    case vtCurrency: return static_cast<double>(v.u_.i64) / 10000.0;
    case vtString: {
      double d;
      if (ops::ParseNumber(v.u_.s, d)) return d;
      Throw(13);
    }
    case vtObject: return v.Value().ToDouble();
    default: Throw(13);
  }
}

// Integral types are returned directly. The rest go through double and round ties to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t Variant::ToLong() const {
  const Variant& v = Deref();
  switch (v.vt_) {
    case vtInteger: return v.u_.i;
    case vtLong: return v.u_.l;
    case vtByte: return v.u_.by;
    case vtBoolean: return v.u_.bo ? -1 : 0;
    case vtEmpty: return 0;
    default: break;
  }
  double d = ops::RoundHalfEven(v.ToDouble());
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. It
  // follows the rounding: 2147483647.4 becomes 2147483647 and passes, while 2147483647.5 rounds up
  // to 2147483648 and raises 6.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Throw(6);
  return static_cast<int32_t>(d);
}

int16_t Variant::ToInt() const {
  int32_t l;
  const Variant& v = Deref();
  if (v.vt_ == vtInteger) return v.u_.i;
  double d = ops::RoundHalfEven(v.ToDouble());
  // The range is tested on the double, before the casts, since converting an out-of-range value
  // first could wrap it. 32767.5 rounds to 32768 and so overflows.
  if (!(d >= -32768.0 && d <= 32767.0)) Throw(6);
  l = static_cast<int32_t>(d);
  return static_cast<int16_t>(l);
}

bool Variant::ToBool() const {
  const Variant& v = Deref();
  switch (v.vt_) {
    case vtBoolean: return v.u_.bo;
    case vtEmpty: return false;
    case vtNull: Throw(94);
    case vtString: {
      // The words are tried before the number because ParseNumber does not know them. Text that is
      // neither raises 13.
      QString t = v.u_.s.trimmed();
      if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
      if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
      double d;
      if (ops::ParseNumber(t, d)) return d != 0;
      Throw(13);
    }
    case vtObject: return v.Value().ToBool();
    case vtArray: case vtError: Throw(13);
    // Numbers are compared with zero without rounding, so 0.4 is true although ToLong would make
    // it 0.
    default: return v.ToDouble() != 0;
  }
}

QString Variant::ToString() const {
  const Variant& v = Deref();
  switch (v.vt_) {
    case vtString: return v.u_.s;
    case vtEmpty: return QString();
    case vtNull: Throw(94);
    case vtBoolean: return v.u_.bo ? QStringLiteral("True") : QStringLiteral("False");
    case vtByte: return SmallNumber(v.u_.by);
    case vtInteger: return SmallNumber(v.u_.i);
    case vtLong: return SmallNumber(v.u_.l);
    // Seven digits for Single and fifteen for Double keep binary rounding noise out of the text:
    // 0.1 + 0.2 prints as 0.3.
    case vtSingle: return ops::FormatDouble(v.u_.f, 7);
    case vtDouble: return ops::FormatDouble(v.u_.d, 15);
    case vtCurrency: {
      int64_t c = v.u_.i64;
      bool neg = c < 0;
      // The magnitude is taken in unsigned arithmetic so that the lowest 64-bit value can be
      // negated too.
      uint64_t a = neg ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      QString s = QString::number(a / 10000);
      uint64_t frac = a % 10000;
      if (frac) {
        // The fraction is padded to four places before its trailing zeros go. A stored 10050
        // splits into 1 and 50, the 50 becomes "0050", and the text is 1.005. Without the padding
        // it would read 1.5.
        QString f = QString::number(frac).rightJustified(4, '0');
        while (f.endsWith('0')) f.chop(1);
        s += '.' + f;
      }
      return neg ? '-' + s : s;
    }
    case vtDate: return ops::FormatDate(v.u_.d);
    case vtError: return QStringLiteral("Error ") + QString::number(v.u_.l);
    case vtObject: return v.Value().ToString();
    default: Throw(13);
  }
}

// Gives write access with copy on write. Several values may share one ArrayData, so the data is
// cloned first when there is another owner, and the others keep the old contents. Code that
// changes elements must go through here, or the change would show up in every sharer.
ArrayData& Variant::MutableArray() {
  Variant& v = Deref();
  if (v.vt_ != vtArray || !v.u_.a) Throw(13);
  if (v.u_.a.use_count() > 1) v.u_.a = std::make_shared<ArrayData>(*v.u_.a);
  return *v.u_.a;
}

// Bounds are inclusive upper bounds counted from zero, so {99, 9} makes 100 * 10 = 1000 elements
// and a bound of -1 makes a dimension with none. Anything lower raises 9.
std::shared_ptr<ArrayData> ArrayData::Make(const std::vector<int32_t>& ubounds) {
  auto a = std::make_shared<ArrayData>();
  uint64_t n = 1;
  for (int32_t u : ubounds) {
    if (u < -1) Throw(9);
    n *= static_cast<uint64_t>(u + 1);
    // Tested after each factor, so a long list of dimensions stops as soon as the running product
    // passes 8388608 elements.
    if (n > (8u << 20)) Throw(7);  // out of memory rather than an exhausted machine
  }
  a->ubound = ubounds;
  // With no dimensions the product is still 1, so that case is singled out to leave the array
  // empty.
  a->data.resize(ubounds.empty() ? 0 : n);
  return a;
}

std::shared_ptr<ArrayData> ArrayData::FromList(std::vector<Variant> items) {
  auto a = std::make_shared<ArrayData>();
  // The size must be read before the items are moved away on the next line. An empty list gets the
  // bound -1, the same form that Make uses for an empty dimension.
  a->ubound = {static_cast<int32_t>(items.size()) - 1};
  a->data = std::move(items);
  return a;
}

// Turns indexes into a position in data, with the first index varying fastest. With bounds {2, 3},
// index (1, 2) lands at 1 + 2 * 3 = 7. A wrong number of indexes, or one out of its bounds, raises
// 9.
size_t ArrayData::Offset(const Variant* idx, int n) const {
  if (n != Dims()) Throw(9);
  size_t off = 0, mul = 1;
  for (int k = 0; k < n; ++k) {
    // Indexes are converted like other numbers, so 1.5 selects element 2.
    int32_t i = idx[k].ToLong();
    if (i < 0 || i > ubound[k]) Throw(9);
    off += static_cast<size_t>(i) * mul;
    mul *= static_cast<size_t>(ubound[k]) + 1;
  }
  return off;
}

// Converts an argument for a handler that wants a 32-bit integer. It differs from ToLong on Null,
// which is a type mismatch (13) here instead of 94.
int32_t ArgToI4(const Variant& in) {
  const Variant& v = in.Deref();
  switch (v.Type()) {
    case vtNull: Throw(13);
    case vtString: {
      double d;
      if (!ops::ParseNumber(v.StrVal(), d)) Throw(13);
      d = ops::RoundHalfEven(d);
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) Throw(6);
      return static_cast<int32_t>(d);
    }
    case vtArray: case vtError: Throw(13);
    default: return v.ToLong();
  }
}

QString ArgToBStr(const Variant& in) {
  const Variant& v = in.Deref();
  // Null is stopped here so that it raises 13; ToString would raise 94 for it.
  if (v.IsNull() || v.IsArray()) Throw(13);
  return v.ToString();
}

// Returns the object itself so that registrations can be chained. Names are not checked for
// duplicates, and as Invoke takes the first match, a second member of the same name would not be
// reached.
SimpleDispatch& SimpleDispatch::Add(const QString& name, std::vector<Arg> args, Handler handler) {
  members_.push_back({name, std::move(args), std::move(handler)});
  return *this;
}

// Finds a member by name without regard to case, converts the arguments to the declared kinds and
// runs the handler. Errors are reported by returning false with err filled in. The conversion
// happens in place, so the caller's args hold the converted values afterwards.
bool SimpleDispatch::Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args, Variant& result,
                            InvokeError& err) {
  const Member* m = nullptr;
  for (const auto& mem : members_)
    if (mem.name.compare(name, Qt::CaseInsensitive) == 0) { m = &mem; break; }
  if (!m) { err.number = 438; return false; }
  // Members answer Get calls with exactly the declared number of arguments. This must be checked
  // before the loop below, which indexes m->args by the size of args.
  if (kind != InvokeKind::Get || args.size() != m->args.size()) { err.number = 450; return false; }
  // The block covers the conversions as well as the handler, so a mismatch raised by ArgToI4 or
  // ArgToBStr also reaches the caller through err.
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      // A left-out argument is caught before conversion so that it is reported as 449 and not as a
      // failed conversion.
      if (args[i].IsMissing()) { err.number = 449; return false; }
      if (m->args[i] == Arg::I4) args[i] = Variant::Long(ArgToI4(args[i]));
      else if (m->args[i] == Arg::BStr) args[i] = Variant::Str(ArgToBStr(args[i]));
    }
    result = m->handler(args);
    return true;
  } catch (const ScriptException& e) {
    err.number = e.number;
    err.source = e.source;
    err.description = e.description;
  } catch (const std::exception& e) {
    // Exceptions that are not script errors carry no script number, so they share one code and are
    // labelled with this object's own source_.
    err.number = kDispException;
    err.source = source_;
    err.description = QString::fromLocal8Bit(e.what());
  } catch (...) {
    err.number = kDispException;
    err.source = source_;
    err.description = QStringLiteral("Unknown exception");
  }
  return false;
}

// Maps an error number to its message. The numbers thrown in this file have entries here, so a new
// number passed to Throw needs one as well.
QString ErrorText(int32_t n) {
  switch (n) {
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 10: return "This array is fixed or temporarily locked";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 17: return "Can't perform requested operation";
    case 28: return "Out of stack space";
    case 35: return "Sub or Function not defined";
    case 48: return "Error in loading DLL";
    case 51: return "Internal error";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 74: return "Can't rename with different drive";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case 91: return "Object variable not set";
    case 92: return "For loop not initialized";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 430: return "Class doesn't support Automation";
    case 438: return "Object doesn't support this property or method";
    case 440: return "Automation error";
    case 445: return "Object doesn't support this action";
    case 446: return "Object doesn't support named arguments";
    case 448: return "Named argument not found";
    case 449: return "Argument not optional";
    case 450: return "Wrong number of arguments or invalid property assignment";
    case 451: return "Object not a collection";
    case 457: return "This key is already associated with an element of this collection";
    case 458: return "Variable uses an Automation type not supported in VBScript";
    case 500: return "Variable is undefined";
    case 501: return "Illegal assignment";
    case 506: return "Class not defined";
    case 1001: return "Out of memory";
    case 1002: return "Syntax error";
    case 1003: return "Expected ':'";
    case 1005: return "Expected '('";
    case 1006: return "Expected ')'";
    case 1007: return "Expected ']'";
    case 1010: return "Expected identifier";
    case 1011: return "Expected '='";
    case 1012: return "Expected 'If'";
    case 1013: return "Expected 'To'";
    case 1014: return "Expected 'End'";
    case 1015: return "Expected 'Function'";
    case 1016: return "Expected 'Sub'";
    case 1017: return "Expected 'Then'";
    case 1018: return "Expected 'Wend'";
    case 1019: return "Expected 'Loop'";
    case 1020: return "Expected 'Next'";
    case 1021: return "Expected 'Case'";
    case 1022: return "Expected 'Select'";
    case 1023: return "Expected expression";
    case 1024: return "Expected statement";
    case 1025: return "Expected end of statement";
    case 1026: return "Expected integer constant";
    case 1027: return "Expected 'While' or 'Until'";
    case 1028: return "Expected 'While', 'Until' or end of statement";
    case 1029: return "Expected 'With'";
    case 1030: return "Identifier too long";
    case 1031: return "Invalid number";
    case 1032: return "Invalid character";
    case 1033: return "Unterminated string constant";
    case 1037: return "Invalid use of 'Me' keyword";
    case 1038: return "'loop' without 'do'";
    case 1039: return "Invalid 'exit' statement";
    case 1040: return "Invalid 'for' loop control variable";
    case 1041: return "Name redefined";
    case 1042: return "Must be first statement on the line";
    case 1044: return "Cannot use parentheses when calling a Sub";
    case 1045: return "Expected literal constant";
    case 1046: return "Expected 'In'";
    case 1047: return "Expected 'Class'";
    case 1055: return "Unexpected 'Next'";
    case 32811: return "Element not found";
    // An unknown number gives a null string, which callers can tell from a real message.
    default: return QString();
  }
}

namespace ops {

double RoundHalfEven(double d) {
  // Infinities and NaN are passed through so that the range tests in ToLong, ToInt and ArgToI4 can
  // refuse them.
  if (!std::isfinite(d)) return d;
  return std::nearbyint(d);  // the default rounding mode rounds ties to even
}

// Reads a whole string as a number, spaces around it allowed. Trailing text makes it fail. Use out
// just when the result is true, since a number too large for a double has already been stored
// there as infinity when false is returned.
bool ParseNumber(const QString& in, double& out) {
  const QChar* p = in.constData();
  const QChar* e = p + in.size();
  while (p < e && IsSpace(*p)) ++p;
  while (e > p && IsSpace(e[-1])) --e;
  if (p == e) return false;
  // Hexadecimal and octal forms: &H1F is 31, and both &O17 and &17 are 15. No sign may precede the
  // ampersand.
  if (*p == '&' && e - p >= 2) {
    QChar k = p[1].toLower();
    int base = 8;
    const QChar* q = p + 1;
    if (k == 'h') { base = 16; ++q; }
    else if (k == 'o') { ++q; }
    if (q == e) return false;
    // Collected in 64 bits and checked after each digit, so it cannot wrap. At the end &HFFFF
    // gives -1, &H10000 gives 65536 and &HFFFFFFFF gives -1 again.
    uint64_t v = 0;
    for (; q < e; ++q) {
      int dgt = -1;
      char c = q->toLatin1();
      if (c >= '0' && c <= '9') dgt = c - '0';
      else if (c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
      if (dgt < 0 || dgt >= base) return false;
      v = v * base + dgt;
      if (v > 0xFFFFFFFFull) return false;
    }
    // &H8000..&HFFFF are Integers, larger ones Longs: both signed.
    if (v <= 0xFFFF) out = static_cast<int16_t>(static_cast<uint16_t>(v));
    else out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  // The accepted characters are copied one by one into a plain string for strtod. Handing over the
  // input itself would let through forms that strtod knows, such as "inf", "nan" or "0x10".
  std::string s;
  s.reserve(e - p);
  const QChar* q = p;
  if (q < e && (*q == '+' || *q == '-')) s += q++->toLatin1();
  while (q < e && IsSpace(*q)) ++q;  // "- 5" reads as -5
  bool digits = false;
  // isDigit is also true for digits of other scripts, which strtod cannot read, hence the limit to
  // ASCII.
  while (q < e && q->isDigit() && q->unicode() < 128) { s += q++->toLatin1(); digits = true; }
  if (q < e && *q == '.') {
    s += '.';
    ++q;
    while (q < e && q->isDigit() && q->unicode() < 128) { s += q++->toLatin1(); digits = true; }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, a lone "." does not.
  if (!digits) return false;
  if (q < e && (*q == 'e' || *q == 'E' || *q == 'd' || *q == 'D')) {
    // The exponent letter D is accepted as well and rewritten, so "1D3" reads as 1000.
    s += 'e';
    ++q;
    if (q < e && (*q == '+' || *q == '-')) s += q++->toLatin1();
    bool ed = false;
    while (q < e && q->isDigit() && q->unicode() < 128) { s += q++->toLatin1(); ed = true; }
    if (!ed) return false;
  }
  if (q != e) return false;
  out = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(out)) return false;
  return true;
}

// Formats with at most the given number of significant digits and no trailing zeros. The G form
// changes to an exponent when the number needs more places than that: with 15 digits, 1e15 prints
// as 1E+15.
QString FormatDouble(double d, int digits) {
  // Also catches negative zero, which printf would show as "-0".
  if (d == 0) return QStringLiteral("0");
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", digits, d);
  return QString::fromLatin1(buf);
}

// ---- arithmetic ----

namespace {

// Numeric ranks for the result type of + - *.
enum Rank { rByte, rInt, rLong, rSingle, rDouble, rCurrency, rDate };

// An operand reduced to its rank and value. The rank tells which field counts: i for Byte,
// Integer, Long and Currency, the last still scaled by 10000, and d for Single, Double and Date.
struct Num {
  Rank rank;
  int64_t i;
  double d;
};

// Prepares an operand for ArithNum. Empty and Boolean count as Integer, and a string becomes a
// Double, so "2" * 3 is the Double 6. Null raises 13 here, so Arith must deal with it first.
Num Classify(const Variant& in) {
  const Variant& v = in.Deref();
  switch (v.Type()) {
    case vtEmpty: return {rInt, 0, 0};
    case vtBoolean: return {rInt, v.BoolVal() ? -1 : 0, 0};
    case vtByte: return {rByte, v.ByteVal(), 0};
    case vtInteger: return {rInt, v.IntVal(), 0};
    case vtLong: return {rLong, v.LongVal(), 0};
    case vtSingle: return {rSingle, 0, v.SingleVal()};
    case vtDouble: return {rDouble, 0, v.DoubleVal()};
    case vtCurrency: return {rCurrency, v.CurrencyVal(), 0};
    case vtDate: return {rDate, 0, v.DateVal()};
    case vtString: {
      double d;
      if (!ParseNumber(v.StrVal(), d)) Throw(13);
      return {rDouble, 0, d};
    }
    case vtObject: return Classify(v.Value());
    default: Throw(13);
  }
}

double AsDouble(const Num& n) {
  switch (n.rank) {
    case rByte: case rInt: case rLong: return static_cast<double>(n.i);
    case rCurrency: return static_cast<double>(n.i) / 10000.0;
    default: return n.d;
  }
}

// Stores an integer result in the narrowest type that is not below the given rank. Integer 32767 +
// 1 becomes Long 32768, Byte 1 - 2 becomes Integer -1, and Long 2147483647 + 1 becomes a Double. A
// small Long stays a Long.
Variant FitInt(int64_t r, Rank rank) {
  if (rank == rByte && r >= 0 && r <= 255) return Variant::Byte(static_cast<uint8_t>(r));
  if (rank <= rInt && r >= -32768 && r <= 32767) return Variant::Int(static_cast<int16_t>(r));
  if (r >= INT32_MIN && r <= INT32_MAX) return Variant::Long(static_cast<int32_t>(r));
  return Variant::Double(static_cast<double>(r));
}

// Turns an infinite or NaN result into an overflow error, so that such values do not spread
// through later arithmetic.
Variant CheckedDouble(double d) {
  if (!std::isfinite(d)) Throw(6);
  return Variant::Double(d);
}

// Handles +, - and *; an operator that is neither Add nor Sub is treated as Mul. The higher rank
// decides the result type, apart from the adjustments that follow.
Variant ArithNum(Bin op, const Num& a, const Num& b) {
  Rank r = a.rank > b.rank ? a.rank : b.rank;
  // A Single has 24 bits of precision and cannot hold every Long exactly, so the pair is computed
  // as Double.
  if (r == rSingle && (a.rank == rLong || b.rank == rLong)) r = rDouble;
  // Currency ranks above Double, yet a floating operand may lie far outside its range, so the mix
  // becomes Double.
  if (r == rCurrency && (a.rank == rSingle || a.rank == rDouble || b.rank == rSingle || b.rank == rDouble)) r = rDouble;
  if (r == rDate && (a.rank == rCurrency || b.rank == rCurrency)) r = rDate;
  if (r <= rLong) {
    // Both operands fit in 32 bits here, so even the largest product, 2 to the power 62, fits in
    // 64.
    int64_t x = a.i, y = b.i, z;
    switch (op) {
      case Bin::Add: z = x + y; break;
      case Bin::Sub: z = x - y; break;
      default: z = x * y; break;
    }
    return FitInt(z, r);
  }
  if (r == rCurrency) {
    // both are Currency or integral here
    long double x = a.rank == rCurrency ? a.i : a.i * 10000.0L;
    long double y = b.rank == rCurrency ? b.i : b.i * 10000.0L;
    // Both sides are scaled by 10000, so a product carries the scale twice and loses it once: 1.5
    // * 2 is 15000 * 20000 / 10000 = 30000, which means 3.
    long double z = op == Bin::Add ? x + y : op == Bin::Sub ? x - y : x * y / 10000.0L;
    // The limit lies a little inside the 64-bit range, so that the rounding on the next line
    // cannot leave it.
    if (!(z >= -9.2e18L && z <= 9.2e18L)) Throw(6);
    return Variant::Currency(static_cast<int64_t>(std::llrint(static_cast<double>(z))));
  }
  double x = AsDouble(a), y = AsDouble(b), z;
  switch (op) {
    case Bin::Add: z = x + y; break;
    case Bin::Sub: z = x - y; break;
    default: z = x * y; break;
  }
  if (r == rSingle) {
    // The result was computed in double and is checked against the largest Single before it is
    // narrowed, where it could otherwise turn into infinity.
    if (!std::isfinite(z) || std::fabs(z) > 3.402823466e38) Throw(6);
    return Variant::Single(static_cast<float>(z));
  }
  if (r == rDate) {
    // The distance between two dates is a plain number of days, not a date. A product involving a
    // date is a plain number too.
    if (op == Bin::Sub && a.rank == rDate && b.rank == rDate) return CheckedDouble(z);
    if (op == Bin::Mul) return CheckedDouble(z);
    // The same span that DateSerial accepts, years 100 to 9999. The upper bound is one day later
    // but excluded, which leaves room for a time of day on the last date.
    if (!(z >= -657434.0 && z < 2958466.0)) Throw(6);
    return Variant::Date(z);
  }
  return CheckedDouble(z);
}

bool NullOrObjNull(const Variant& v) { return v.Type() == vtNull; }

}  // namespace

// Central routine for the arithmetic operators. Objects are resolved before the Null test, so an
// object whose value is Null gives Null. The Null test in turn comes before the conversions, which
// would raise an error for it.
Variant Arith(Bin op, const Variant& A, const Variant& B) {
  const Variant& a = A.Deref();
  const Variant& b = B.Deref();
  VarType ta = a.Type(), tb = b.Type();
  // Fast path: Integer and Long.
  if ((ta == vtInteger || ta == vtLong) && (tb == vtInteger || tb == vtLong)) {
    int64_t x = ta == vtInteger ? a.IntVal() : a.LongVal();
    int64_t y = tb == vtInteger ? b.IntVal() : b.LongVal();
    Rank r = (ta == vtLong || tb == vtLong) ? rLong : rInt;
    switch (op) {
      case Bin::Add: return FitInt(x + y, r);
      case Bin::Sub: return FitInt(x - y, r);
      case Bin::Mul: return FitInt(x * y, r);
      case Bin::Mod:
      case Bin::IntDiv: {
        if (y == 0) Throw(11);
        int64_t z = op == Bin::Mod ? x % y : x / y;
        if (z > INT32_MAX) Throw(6);
        return r == rInt ? FitInt(z, rInt) : Variant::Long(static_cast<int32_t>(z));
      }
      // Division and power leave the fast path and are computed in double further down.
      default: break;
    }
  }
  if (ta == vtObject) return Arith(op, a.Value(), b);
  if (tb == vtObject) return Arith(op, a, b.Value());
  if (NullOrObjNull(a) || NullOrObjNull(b)) return Variant::Null();
  switch (op) {
    case Bin::Add:
      // Two strings are joined, so "2" + "3" is "23", whereas "2" + 3 goes on to ArithNum and
      // gives 5.
      if (ta == vtString && tb == vtString) {
        if (a.StrVal().size() + b.StrVal().size() > (256 << 20)) Throw(14);
        return Variant::Str(a.StrVal() + b.StrVal());
      }
      // Empty beside a string leaves the string unchanged. This must come before Classify, which
      // would demand that the text be a number.
      if (ta == vtString && tb == vtEmpty) return a;
      if (tb == vtString && ta == vtEmpty) return b;
      [[fallthrough]];
    case Bin::Sub:
    case Bin::Mul:
      return ArithNum(op, Classify(a), Classify(b));
    case Bin::Div: {
      double x = a.ToDouble(), y = b.ToDouble();
      // Zero divided by zero is reported as overflow, any other division by zero as 11.
      if (y == 0) Throw(x == 0 ? 6 : 11);
      return CheckedDouble(x / y);
    }
    case Bin::IntDiv:
    case Bin::Mod: {
      // The ranks come from the original types and set the result type, while the values are
      // rounded to Long first: 7.5 Mod 2 is computed as 8 Mod 2 = 0. A divisor of 0.4 rounds to 0
      // and raises 11.
      Rank ra = Classify(a).rank, rb = Classify(b).rank;
      int64_t x = a.ToLong(), y = b.ToLong();
      if (y == 0) Throw(11);
      int64_t z = op == Bin::IntDiv ? x / y : x % y;
      Rank r = (ra == rByte && rb == rByte) ? rByte : (ra <= rInt && rb <= rInt) ? rInt : rLong;
      if (r == rByte) return FitInt(z, rByte);
      if (r == rInt) return FitInt(z, rInt);
      if (z < INT32_MIN || z > INT32_MAX) Throw(6);
      return Variant::Long(static_cast<int32_t>(z));
    }
    case Bin::Pow: {
      double x = a.ToDouble(), y = b.ToDouble();
      // A negative base with a fractional exponent has no real result, and zero to a negative
      // power has no finite one. Both raise 5 here, before CheckedDouble would call them overflow.
      if (x < 0 && y != std::floor(y)) Throw(5);
      if (x == 0 && y < 0) Throw(5);
      return CheckedDouble(std::pow(x, y));
    }
    default:
      Throw(51);
  }
}

Variant Concat(const Variant& A, const Variant& B) {
  const Variant& a = A.Deref();
  const Variant& b = B.Deref();
  // Null results just when both sides are Null. A single Null acts as empty text.
  if (a.IsNull() && b.IsNull()) return Variant::Null();
  QString ta, tb;
  // The digit buffers and the two strings above must live until the end of the function, since sa
  // and sb may point into them.
  char16_t na[11], nb[11];
  const QStringView sa = ConcatText(a, na, ta);
  const QStringView sb = ConcatText(b, nb, tb);
  // one side empty: the other's text, shared where it is a string already
  if (sb.isEmpty()) return a.IsString() ? a : Variant::Str(ta.isNull() ? sa.toString() : std::move(ta));
  // tb is null when ConcatText left it unused. The text is then copied out of the view; otherwise
  // the converted string is moved without a copy.
  if (sa.isEmpty()) return b.IsString() ? b : Variant::Str(tb.isNull() ? sb.toString() : std::move(tb));
  // a runaway "s = s & s" ends as an error, not as an exhausted machine
  if (sa.size() + sb.size() > (256 << 20)) Throw(14);
  // The characters start out undefined, and the two copies below fill exactly the whole length.
  QString s(sa.size() + sb.size(), Qt::Uninitialized);  // one allocation
  QChar* d = s.data();
  std::memcpy(d, sa.constData(), sa.size() * sizeof(QChar));
  std::memcpy(d + sa.size(), sb.constData(), sb.size() * sizeof(QChar));
  return Variant::Str(std::move(s));
}

// Keeps the operand's type where the negated value fits and widens it where it does not: Integer
// -32768 becomes Long 32768, the lowest Long becomes a Double, and a Byte becomes an Integer.
// Minus True is 1.
Variant Neg(const Variant& A) {
  const Variant& a = A.Deref();
  switch (a.Type()) {
    case vtNull: return a;
    case vtEmpty: return Variant::Int(0);
    case vtInteger: return FitInt(-static_cast<int64_t>(a.IntVal()), rInt);
    case vtLong: return FitInt(-static_cast<int64_t>(a.LongVal()), rLong);
    case vtBoolean: return Variant::Int(a.BoolVal() ? 1 : 0);
    case vtByte: return Variant::Int(static_cast<int16_t>(-a.ByteVal()));
    case vtSingle: return Variant::Single(-a.SingleVal());
    case vtDouble: return Variant::Double(-a.DoubleVal());
    case vtCurrency:
      // The lowest 64-bit value has no positive counterpart, so it raises overflow instead of
      // being negated.
      if (a.CurrencyVal() == INT64_MIN) Throw(6);
      return Variant::Currency(-a.CurrencyVal());
    case vtDate: return Variant::Date(-a.DateVal());
    case vtObject: return Neg(a.Value());
    default: return CheckedDouble(-a.ToDouble());
  }
}

// Differs from ToBool on Null, which counts as false here instead of raising 94.
bool Truth(const Variant& A) {
  const Variant& a = A.Deref();
  if (a.Type() == vtBoolean) return a.BoolVal();
  if (a.Type() == vtNull) return false;
  return a.ToBool();
}

// ---- logic ----

namespace {

bool IsBoolish(const Variant& v) { return v.Type() == vtBoolean; }

// Integral operand of a bitwise operator: its value and whether the
// result may stay 16 bits wide.
int32_t BitOperand(const Variant& v, bool& narrow) {
  // narrow is cleared but never set here, so one wide operand is enough to make the result of
  // Logic a Long.
  switch (v.Type()) {
    case vtBoolean: case vtInteger: case vtByte: case vtEmpty: return v.IntegralVal();
    case vtString: {
      narrow = false;
      // ToBool goes first: it refuses text that is neither a number nor a truth word, and it sends
      // "false" to 0. "true" is then picked out as -1, because ToLong cannot read the word.
      return static_cast<int32_t>(v.ToBool() ? (v.ToString().trimmed().compare("true", Qt::CaseInsensitive) == 0 ? -1 : v.ToLong()) : 0);
    }
    default: narrow = false; return v.ToLong();
  }
}

}  // namespace

// Complements the bits within the operand's own width where it has one: Not 5 is -6 for an Integer
// and 250 for a Byte. Other numbers are rounded to Long first, so Not 2.5 is -3.
Variant Not(const Variant& A) {
  const Variant& a = A.Deref();
  switch (a.Type()) {
    case vtNull: return a;
    case vtBoolean: return Variant::Bool(!a.BoolVal());
    case vtEmpty: return Variant::Int(-1);
    case vtInteger: return Variant::Int(static_cast<int16_t>(~a.IntVal()));
    case vtByte: return Variant::Byte(static_cast<uint8_t>(~a.ByteVal()));
    case vtObject: return Not(a.Value());
    case vtString: {
      QString t = a.StrVal().trimmed();
      if (t.compare("true", Qt::CaseInsensitive) == 0) return Variant::Bool(false);
      if (t.compare("false", Qt::CaseInsensitive) == 0) return Variant::Bool(true);
      return Variant::Long(~a.ToLong());
    }
    default: return Variant::Long(~a.ToLong());
  }
}

// Applies And, Or, Xor, Eqv and Imp bit by bit. Objects are resolved first, then Null is handled,
// and what remains goes through BitOperand.
Variant Logic(Bin op, const Variant& A, const Variant& B) {
  const Variant& a0 = A.Deref();
  const Variant& b0 = B.Deref();
  if (a0.IsObject()) return Logic(op, a0.Value(), b0);
  if (b0.IsObject()) return Logic(op, a0, b0.Value());
  const Variant& a = a0;
  const Variant& b = b0;
  // With one Null the result is known just when the other operand settles it alone; otherwise it
  // is Null. The tests below look for such deciding values.
  if (a.IsNull() || b.IsNull()) {
    const Variant& o = a.IsNull() ? b : a;
    if (o.IsNull()) return Variant::Null();
    if (op == Bin::And) {
      // Zero in every bit decides And, so False And Null is False, while True And Null stays Null.
      if (IsBoolish(o) ? !o.BoolVal() : o.ToLong() == 0) return IsBoolish(o) ? Variant::Bool(false) : FitInt(0, rInt);
      return Variant::Null();
    }
    if (op == Bin::Or) {
      if (IsBoolish(o) && o.BoolVal()) return Variant::Bool(true);
      // A number decides Or just when all its bits are set, which is -1. With 4 the remaining bits
      // depend on the unknown side, so the result is Null.
      if (!IsBoolish(o) && o.ToLong() == -1) return Variant::Int(-1);
      return Variant::Null();
    }
    // a Imp b means (Not a) Or b, so the sides are not interchangeable: Null Imp True and False
    // Imp Null are both True.
    if (op == Bin::Imp) {
      if (a.IsNull()) {
        if (IsBoolish(b) ? b.BoolVal() : b.ToLong() == -1) return IsBoolish(b) ? Variant::Bool(true) : Variant::Int(-1);
        return Variant::Null();
      }
      if (IsBoolish(a) ? !a.BoolVal() : a.ToLong() == 0) return IsBoolish(a) ? Variant::Bool(true) : Variant::Int(-1);
      return Variant::Null();
    }
    // Xor and Eqv depend on both operands, so a single Null leaves them unknown.
    return Variant::Null();
  }
  bool narrow = true;
  int32_t x = BitOperand(a, narrow), y = BitOperand(b, narrow);
  int32_t z;
  switch (op) {
    case Bin::And: z = x & y; break;
    case Bin::Or: z = x | y; break;
    case Bin::Xor: z = x ^ y; break;
    case Bin::Eqv: z = ~(x ^ y); break;
    default: z = ~x | y; break;  // Imp
  }
  // The result is Boolean when both operands are; True And 5 gives the Integer 5. True is -1 and
  // False is 0 in x and y, so z is 0 or -1 here.
  if (IsBoolish(a) && IsBoolish(b)) return Variant::Bool(z != 0);
  if (a.Type() == vtByte && b.Type() == vtByte) return Variant::Byte(static_cast<uint8_t>(z));
  // Narrow operands are at most 16 bits wide with the sign extended, so these operators produce
  // nothing that the cast would cut off.
  if (narrow) return Variant::Int(static_cast<int16_t>(z));
  return Variant::Long(z);
}

// ---- comparison ----

namespace {

enum Cls { cEmpty, cNum, cStr };

// Sorts a value into the three classes that Order distinguishes. Booleans and dates count as
// numbers. So would Null, which is why Compare filters it out before it calls Order.
Cls ClassOf(const Variant& v) {
  switch (v.Type()) {
    case vtEmpty: return cEmpty;
    case vtString: return cStr;
    case vtArray: case vtError: Throw(13);
    default: return cNum;
  }
}

int Cmp3(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }
int StrCmp3(const QString& x, const QString& y) {
  // Case matters and characters compare by code, so "B" comes before "a".
  int c = QString::compare(x, y, Qt::CaseSensitive);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Returns -1, 0 or 1. litA and litB matter when a number meets a string: they decide which side is
// converted to the other's kind.
int Order(const Variant& A, const Variant& B, bool litA, bool litB) {
  const Variant& a = A.Deref();
  const Variant& b = B.Deref();
  if (a.IsObject()) return Order(a.Value(), b, litA, litB);
  if (b.IsObject()) return Order(a, b.Value(), litA, litB);
  VarType ta = a.Type(), tb = b.Type();
  if ((ta == vtInteger || ta == vtLong) && (tb == vtInteger || tb == vtLong)) {
    int32_t x = a.IntegralVal(), y = b.IntegralVal();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  Cls ca = ClassOf(a), cb = ClassOf(b);
  // Empty adapts to its partner: it equals another Empty, acts as empty text beside a string and
  // as 0 beside a number.
  if (ca == cEmpty && cb == cEmpty) return 0;
  if (ca == cStr && cb == cStr) return StrCmp3(a.StrVal(), b.StrVal());
  if (ca == cEmpty) return cb == cStr ? StrCmp3(QString(), b.StrVal()) : Cmp3(0, b.ToDouble());
  if (cb == cEmpty) return ca == cStr ? StrCmp3(a.StrVal(), QString()) : Cmp3(a.ToDouble(), 0);
  if (ca == cNum && cb == cNum) {
    // Two Currency values are compared as integers, because a double cannot tell all 64-bit values
    // apart.
    if (ta == vtCurrency && tb == vtCurrency) return a.CurrencyVal() < b.CurrencyVal() ? -1 : a.CurrencyVal() > b.CurrencyVal();
    return Cmp3(a.ToDouble(), b.ToDouble());
  }
  // a number against a string
  const Variant& num = ca == cNum ? a : b;
  const Variant& str = ca == cNum ? b : a;
  bool numLit = ca == cNum ? litA : litB;
  bool strLit = ca == cNum ? litB : litA;
  int r;
  // A flagged number makes the string convert to a number, so 10 equals "10.0", and unreadable
  // text raises 13.
  if (numLit && !strLit) {
    double d;
    if (!ParseNumber(str.StrVal(), d)) Throw(13);
    r = Cmp3(num.ToDouble(), d);
  } else if (strLit && !numLit) {
    // A flagged string makes the number convert to text. 10 against "9" then compares as "10" with
    // "9" and comes out smaller.
    r = StrCmp3(num.ToString(), str.StrVal());
  } else {
    r = -1;  // a number is less than a string
  }
  // r was computed as number against string, so it is reversed when the number stood on the right.
  return ca == cNum ? r : -r;
}

Variant Compare(Bin op, const Variant& A, const Variant& B, bool litA, bool litB) {
  const Variant& a = A.Deref();
  const Variant& b = B.Deref();
  // A comparison with Null is itself Null, neither true nor false.
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  if ((a.IsObject() && !b.IsObject()) || (b.IsObject() && !a.IsObject())) {
    Variant x = a.IsObject() ? a.Value() : a;
    Variant y = b.IsObject() ? b.Value() : b;
    // The call starts over because a resolved object may turn out to be Null, which has to be
    // tested again.
    return Compare(op, x, y, litA, litB);
  }
  if (a.IsObject()) return Compare(op, a.Value(), b.Value(), litA, litB);
  int r = Order(a, b, litA, litB);
  bool res;
  switch (op) {
    case Bin::Eq: res = r == 0; break;
    case Bin::Ne: res = r != 0; break;
    case Bin::Lt: res = r < 0; break;
    case Bin::Gt: res = r > 0; break;
    case Bin::Le: res = r <= 0; break;
    default: res = r >= 0; break;
  }
  return Variant::Bool(res);
}

// ---- dates ----

namespace {

// Counts days from 1 January 1970 by the proleptic Gregorian calendar. The year is taken to begin
// in March, so January and February belong to the year before and the leap day falls at the very
// end.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  // Rounds down for negative years as well. An era is 400 years, after which the calendar repeats,
  // and has 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. The 153 covers the five-month pattern of 31, 30, 31, 30
  // and 31 days: April gives (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: it splits off the era, then the year within it, then the
// March-based month and day.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before the division by 365, so that the last day of a
  // leap year is not counted into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year. This uses m, so m must be set
  // first.
  y = static_cast<int>(yy + (m <= 2));
}

// Day 0 of the date values, which is -25569 in the count of DaysFromCivil. Adding or subtracting
// it converts between the two counts.
const int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

// Builds a date value from parts that may lie outside their usual ranges. Years 0 to 29 mean 2000
// to 2029 and 30 to 99 mean 1930 to 1999, decided before months are carried over.
double DateSerial(int64_t y, int64_t m, int64_t d) {
  if (y >= 0 && y < 30) y += 2000;
  else if (y >= 30 && y < 100) y += 1900;
  m -= 1;
  // Carries whole years out of the month, rounding down. Month 14 of 2023 is February 2024, and
  // month 0 is December of the year before.
  y += m >= 0 ? m / 12 : (m - 11) / 12;
  m = ((m % 12) + 12) % 12 + 1;
  if (y < 100 || y > 9999) Throw(5);
  // The day is added as an offset from the first of the month, so day 0 is the last day of the
  // month before and 31 April becomes 1 May.
  double r = static_cast<double>(DaysFromCivil(y, m, 1) - kOleEpoch + (d - 1));
  if (r < -657434 || r > 2958465) Throw(5);
  return r;
}

// Gives the time as a fraction of a day: 6 hours are 0.25. Nothing is reduced, so 25 hours give
// more than 1. Computing in double keeps large arguments from overflowing.
double TimeSerial(int64_t h, int64_t m, int64_t s) {
  double secs = static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + static_cast<double>(s);
  return secs / 86400.0;
}

void SplitDate(double date, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  double day = std::floor(date);
  double frac = std::fabs(date - day);
  if (date < 0) {  // OLE dates before 1899: the fraction counts forward from the day
    // For a negative value the whole part is taken toward zero and the fraction is still added as
    // time: -1.25 is day -1, 29 December 1899, at 6:00.
    day = std::ceil(date);
    frac = std::fabs(date - day);
    if (frac > 0) day = std::ceil(date);
  }
  int64_t secs = std::llround(frac * 86400.0);
  // Rounding to whole seconds can reach a full day: 0.999999 comes to 86400 seconds, which is
  // midnight of the next day.
  if (secs >= 86400) { secs -= 86400; day += 1; }
  CivilFromDays(static_cast<int64_t>(day) + kOleEpoch, y, mo, d);
  h = static_cast<int>(secs / 3600);
  mi = static_cast<int>(secs / 60 % 60);
  s = static_cast<int>(secs % 60);
}

int WeekdayOf(double date) {
  // Gives 1 for Sunday to 7 for Saturday. For day 2, 1 January 1900, (2 + 6) % 7 is 1 and the
  // result is 2, a Monday. The second remainder below keeps days before the epoch in range.
  int64_t day = static_cast<int64_t>(std::floor(date));
  // 30 Dec 1899 was a Saturday (7)
  int64_t w = ((day + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

QString FormatDatePart(double date, int format) {
  int y, mo, d, h, mi, s;
  SplitDate(date, y, mo, d, h, mi, s);
  static const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                  "August", "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  auto shortDate = [&] { return QString("%1/%2/%3").arg(mo).arg(d).arg(y); };
  auto longTime = [&] {
    // Hours 0 and 12 both show as 12 on a twelve-hour clock; the AM or PM tells them apart.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    return QString("%1:%2:%3 %4").arg(h12).arg(mi, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0')).arg(h < 12 ? "AM" : "PM");
  };
  switch (format) {
    case 1:
      return QString("%1, %2 %3, %4").arg(kDays[WeekdayOf(date) - 1]).arg(kMonths[mo - 1]).arg(d, 2, 10, QChar('0')).arg(y);
    case 2: return shortDate();
    case 3: return longTime();
    case 4: return QString("%1:%2").arg(h, 2, 10, QChar('0')).arg(mi, 2, 10, QChar('0'));
    default: {
      // Day 0 is taken as no date, so 0.25 prints as 6:00:00 AM with no date before it.
      bool hasDate = std::floor(date) != 0;
      bool hasTime = (h | mi | s) != 0;
      if (hasDate && hasTime) return shortDate() + ' ' + longTime();
      if (hasTime) return longTime();
      return shortDate();
    }
  }
}

QString FormatDate(double date) { return FormatDatePart(date, 0); }

// Reads at most one date and one time, in either order, separated by spaces. out is written just
// on success.
bool ParseDate(const QString& in, double& out) {
  QString s = in.simplified();
  if (s.isEmpty()) return false;
  static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  double date = 0, time = 0;
  bool haveDate = false, haveTime = false;
  const QStringList parts = s.split(' ', Qt::SkipEmptyParts);
  int i = 0;
  auto num = [](const QString& t, int& v) {
    bool ok;
    v = t.toInt(&ok);
    return ok;
  };
  while (i < parts.size()) {
    QString p = parts[i];
    if (p.contains(':')) {
      if (haveTime) return false;
      QStringList t = p.split(':');
      if (t.size() < 2 || t.size() > 3) return false;
      int h, m, sec = 0;
      if (!num(t[0], h) || !num(t[1], m) || (t.size() == 3 && !num(t[2], sec))) return false;
      // AM or PM must be a token of its own: "6:30 PM" is read, "6:30PM" is not. It is consumed
      // together with the time.
      if (i + 1 < parts.size()) {
        QString ap = parts[i + 1].toUpper();
        if (ap == "AM" || ap == "PM") {
          if (h < 1 || h > 12) return false;
          // 12 AM is hour 0 and 12 PM stays 12; the other PM hours move up by 12.
          if (ap == "AM" && h == 12) h = 0;
          if (ap == "PM" && h != 12) h += 12;
          ++i;
        }
      }
      if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
      time = TimeSerial(h, m, sec);
      haveTime = true;
      ++i;
      continue;
    }
    if (haveDate) return false;
    QChar sep = p.contains('/') ? '/' : p.contains('-') ? '-' : p.contains('.') ? '.' : QChar();
    int y, m, d;
    if (sep.isNull()) {
      // "18 December 2026" / "December 18, 2026"
      if (i + 2 >= parts.size() + 0 && parts.size() - i < 3) return false;
      QString a = parts[i], b = parts[i + 1], c = parts[i + 2];
      b.remove(','); a.remove(',');
      int mi = -1;
      // The first three letters decide, so "Dec" and "December" both give 12.
      auto month = [&](const QString& t) {
        for (int k = 0; k < 12; ++k)
          if (t.left(3).compare(kMonths[k], Qt::CaseInsensitive) == 0) return k + 1;
        return -1;
      };
      if ((mi = month(a)) > 0 && num(b, d) && num(c, y)) m = mi;
      else if (num(a, d) && (mi = month(b)) > 0 && num(c, y)) m = mi;
      else return false;
      i += 3;
    } else {
      QStringList f = p.split(sep);
      if (f.size() != 3) return false;
      int a, b, c;
      if (!num(f[0], a) || !num(f[1], b) || !num(f[2], c)) return false;
      // The order of the fields follows from the form. A first field of four characters means
      // year, month, day; dots mean day, month, year; otherwise the month comes first, so 3/4/2026
      // is 4 March.
      if (f[0].size() == 4) { y = a; m = b; d = c; }
      else if (sep == '.') { d = a; m = b; y = c; }
      else { m = a; d = b; y = c; }
      ++i;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    try {
      // Two-digit years get their century here. A year out of range raises an error, which is
      // turned into a plain false below.
      date = DateSerial(y, m, d);
    } catch (const ScriptException&) {
      return false;
    }
    int yy, mm, dd, h, mi2, ss;
    // DateSerial carries surplus days into the next month, so the date is split again and
    // compared: 31 April would come back as 1 May and is refused.
    SplitDate(date, yy, mm, dd, h, mi2, ss);
    if (mm != m || dd != d) return false;
    haveDate = true;
  }
  if (!haveDate && !haveTime) return false;
  // Before day 0 the time is subtracted, which is the form SplitDate expects: day -1 at 6:00 is
  // stored as -1.25.
  out = date >= 0 ? date + time : date - time;
  return true;
}

double NowDate() {
  // The clock is read once, so the date and the time belong to the same moment even around
  // midnight. Milliseconds are dropped.
  QDateTime now = QDateTime::currentDateTime();
  QDate d = now.date();
  QTime t = now.time();
  return DateSerial(d.year(), d.month(), d.day()) + TimeSerial(t.hour(), t.minute(), t.second());
}

}  // namespace ops
}  // namespace vbs
