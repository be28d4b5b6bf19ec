#pragma once
// The VBScript Variant: one value of any subtype, with VBScript's
// conversion rules. Strings are UTF-16 (QString); arrays are values with
// copy-on-write storage, so assigning an array copies it as VBScript does.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace vbs {

// Subtype codes as VarType reports them.
enum VarType : uint16_t {
  vtEmpty = 0,
  vtNull = 1,
  vtInteger = 2,
  vtLong = 3,
  vtSingle = 4,
  vtDouble = 5,
  vtCurrency = 6,
  vtDate = 7,
  vtString = 8,
  vtObject = 9,
  vtError = 10,
  vtBoolean = 11,
  vtByte = 17,
  vtArray = 8204,      // vbArray + vbVariant
  vtByRef = 0x4000,    // engine-internal: a reference to another Variant
};

// DISP_E_PARAMNOTFOUND: the Error value of a left-out argument.
constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

class IDispatchLike;
struct ArrayData;

class Variant {
 public:
  Variant() noexcept : vt_(vtEmpty) { u_.i64 = 0; }
  ~Variant() { Release(); }
  Variant(const Variant& o) : vt_(vtEmpty) { CopyFrom(o); }
  Variant(Variant&& o) noexcept : vt_(vtEmpty) { MoveFrom(std::move(o)); }
  Variant& operator=(const Variant& o) {
    if (this == &o) return *this;
    // copy the payload before releasing ours: o may live inside it
    switch (o.vt_) {
      case vtString: {
        QString s(o.u_.s);
        Release();
        new (&u_.s) QString(std::move(s));
        break;
      }
      case vtObject: {
        std::shared_ptr<IDispatchLike> p(o.u_.o);
        Release();
        new (&u_.o) std::shared_ptr<IDispatchLike>(std::move(p));
        break;
      }
      case vtArray: {
        std::shared_ptr<ArrayData> p(o.u_.a);
        Release();
        new (&u_.a) std::shared_ptr<ArrayData>(std::move(p));
        break;
      }
      default: {
        int64_t raw = o.u_.i64;
        Release();
        u_.i64 = raw;
        break;
      }
    }
    vt_ = o.vt_;
    return *this;
  }
  __attribute__((always_inline)) Variant& operator=(Variant&& o) noexcept {
    if (!Heavy(vt_) && !Heavy(o.vt_)) {
      // the common case (numbers): no release, no switch; safe for this == &o
      VarType t = o.vt_;
      int64_t raw = o.u_.i64;
      o.vt_ = vtEmpty;
      vt_ = t;
      u_.i64 = raw;
      return *this;
    }
    return MoveAssignSlow(o);
  }

  static Variant Null() { Variant v; v.vt_ = vtNull; return v; }
  static Variant Bool(bool b) { Variant v; v.vt_ = vtBoolean; v.u_.i64 = 0; v.u_.bo = b; return v; }
  static Variant Byte(uint8_t b) { Variant v; v.vt_ = vtByte; v.u_.by = b; return v; }
  static Variant Int(int16_t i) { Variant v; v.vt_ = vtInteger; v.u_.i = i; return v; }
  static Variant Long(int32_t l) { Variant v; v.vt_ = vtLong; v.u_.l = l; return v; }
  // Integer when it fits 16 bits, else Long.
  static Variant Integral(int32_t l) { return (l >= -32768 && l <= 32767) ? Int(static_cast<int16_t>(l)) : Long(l); }
  static Variant Single(float f) { Variant v; v.vt_ = vtSingle; v.u_.f = f; return v; }
  static Variant Double(double d) { Variant v; v.vt_ = vtDouble; v.u_.d = d; return v; }
  static Variant Currency(int64_t scaled) { Variant v; v.vt_ = vtCurrency; v.u_.i64 = scaled; return v; }  // value * 10000
  static Variant Date(double oleDate) { Variant v; v.vt_ = vtDate; v.u_.d = oleDate; return v; }
  static Variant Error(int32_t scode) { Variant v; v.vt_ = vtError; v.u_.l = scode; return v; }
  static Variant Missing() { return Error(kParamNotFound); }
  static Variant Str(const QString& s) { Variant v; new (&v.u_.s) QString(s); v.vt_ = vtString; return v; }
  static Variant Str(QString&& s) { Variant v; new (&v.u_.s) QString(std::move(s)); v.vt_ = vtString; return v; }
  static Variant Object(std::shared_ptr<IDispatchLike> o) {
    Variant v; new (&v.u_.o) std::shared_ptr<IDispatchLike>(std::move(o)); v.vt_ = vtObject; return v;
  }
  static Variant Nothing() { return Object(nullptr); }
  static Variant Array(std::shared_ptr<ArrayData> a) {
    Variant v; new (&v.u_.a) std::shared_ptr<ArrayData>(std::move(a)); v.vt_ = vtArray; return v;
  }
  // Takes o's value into an Empty Variant (no release needed).
  void AdoptIntoEmpty(Variant&& o) noexcept { MoveFrom(std::move(o)); }
  static Variant Ref(Variant* target) { Variant v; v.vt_ = vtByRef; v.u_.ref = target; return v; }

  VarType Type() const { return vt_; }
  bool IsEmpty() const { return vt_ == vtEmpty; }
  bool IsNull() const { return vt_ == vtNull; }
  bool IsString() const { return vt_ == vtString; }
  bool IsObject() const { return vt_ == vtObject; }
  bool IsArray() const { return vt_ == vtArray; }
  bool IsMissing() const { return vt_ == vtError && u_.l == kParamNotFound; }
  bool IsByRef() const { return vt_ == vtByRef; }
  bool IsNumeric() const;  // a numeric subtype (Boolean, Date and Empty included)
  bool IsIntegral() const { return vt_ == vtInteger || vt_ == vtLong || vt_ == vtByte || vt_ == vtBoolean; }

  // Raw access; the caller has checked the subtype.
  bool BoolVal() const { return u_.bo; }
  uint8_t ByteVal() const { return u_.by; }
  int16_t IntVal() const { return u_.i; }
  int32_t LongVal() const { return u_.l; }
  float SingleVal() const { return u_.f; }
  double DoubleVal() const { return u_.d; }
  int64_t CurrencyVal() const { return u_.i64; }
  double DateVal() const { return u_.d; }
  int32_t ErrorVal() const { return u_.l; }
  const QString& StrVal() const { return u_.s; }
  QString& StrRef() { return u_.s; }
  const std::shared_ptr<IDispatchLike>& ObjVal() const { return u_.o; }
  const std::shared_ptr<ArrayData>& ArrVal() const { return u_.a; }
  std::shared_ptr<ArrayData>& ArrRef() { return u_.a; }
  Variant* RefTarget() const { return u_.ref; }
  // The Variant itself, or the one a reference points at.
  Variant& Deref() { return vt_ == vtByRef ? *u_.ref : *this; }
  const Variant& Deref() const { return vt_ == vtByRef ? *u_.ref : *this; }
  // Integral value of Byte, Integer, Long, Boolean.
  int32_t IntegralVal() const {
    switch (vt_) {
      case vtInteger: return u_.i;
      case vtLong: return u_.l;
      case vtByte: return u_.by;
      case vtBoolean: return u_.bo ? -1 : 0;
      default: return 0;
    }
  }

  // VBScript conversions; they throw vbs::ScriptException (13 type
  // mismatch, 94 invalid use of Null, 6 overflow) as the script would.
  // An object converts through its default property.
  double ToDouble() const;
  int32_t ToLong() const;   // banker's rounding
  int16_t ToInt() const;    // banker's rounding
  bool ToBool() const;
  QString ToString() const;
  // The value itself, or the default property of an object.
  Variant Value() const;

  // Array storage made exclusive to this Variant before a change.
  ArrayData& MutableArray();

 private:
  __attribute__((noinline)) Variant& MoveAssignSlow(Variant& o) noexcept {
    if (this != &o) {
      Release();
      if (!Heavy(o.vt_)) {
        vt_ = o.vt_;
        u_.i64 = o.u_.i64;
        o.vt_ = vtEmpty;
      } else {
        MoveFrom(std::move(o));
      }
    }
    return *this;
  }
  static bool Heavy(VarType t) { return t == vtString || t == vtObject || t == vtArray; }
  void Release() noexcept {
    if (Heavy(vt_)) ReleaseHeavy();
    vt_ = vtEmpty;
  }
  void ReleaseHeavy() noexcept {
    switch (vt_) {
      case vtString: u_.s.~QString(); break;
      case vtObject: u_.o.~shared_ptr(); break;
      case vtArray: u_.a.~shared_ptr(); break;
      default: break;
    }
    vt_ = vtEmpty;
  }
  void CopyFrom(const Variant& o) {
    switch (o.vt_) {
      case vtString: new (&u_.s) QString(o.u_.s); break;
      case vtObject: new (&u_.o) std::shared_ptr<IDispatchLike>(o.u_.o); break;
      case vtArray: new (&u_.a) std::shared_ptr<ArrayData>(o.u_.a); break;
      default: u_.i64 = o.u_.i64; break;
    }
    vt_ = o.vt_;
  }
  void MoveFrom(Variant&& o) noexcept {
    switch (o.vt_) {
      case vtString: new (&u_.s) QString(std::move(o.u_.s)); o.u_.s.~QString(); break;
      case vtObject: new (&u_.o) std::shared_ptr<IDispatchLike>(std::move(o.u_.o)); o.u_.o.~shared_ptr(); break;
      case vtArray: new (&u_.a) std::shared_ptr<ArrayData>(std::move(o.u_.a)); o.u_.a.~shared_ptr(); break;
      default: u_.i64 = o.u_.i64; break;
    }
    vt_ = o.vt_;
    o.vt_ = vtEmpty;
  }

  VarType vt_;
  union U {
    U() : i64(0) {}
    ~U() {}
    int64_t i64;
    double d;
    float f;
    int32_t l;
    int16_t i;
    uint8_t by;
    bool bo;
    Variant* ref;
    QString s;
    std::shared_ptr<IDispatchLike> o;
    std::shared_ptr<ArrayData> a;
  } u_;
};

// A VBScript array: lower bounds are always 0; the first index runs
// fastest in the storage, so ReDim Preserve of the last dimension only
// resizes the vector.
struct ArrayData {
  std::vector<int32_t> ubound;  // one per dimension
  std::vector<Variant> data;
  bool fixed = false;           // declared with bounds by Dim: ReDim refused

  static std::shared_ptr<ArrayData> Make(const std::vector<int32_t>& ubounds);  // throws 9 / 7
  static std::shared_ptr<ArrayData> FromList(std::vector<Variant> items);
  int Dims() const { return static_cast<int>(ubound.size()); }
  // Offset of an index tuple; throws 9 for a wrong count or an index outside.
  size_t Offset(const Variant* idx, int n) const;
};

}  // namespace vbs
