#pragma once
// Objects a script calls by member name: the host's objects (added with
// AddObject or made by the host's CreateObject hook) and the engine's own
// (Scripting.Dictionary, Scripting.FileSystemObject, Err).
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "scriptcontrol/Variant.h"

namespace vbs {

// DISP_E_EXCEPTION, the number a failing automation member reports.
constexpr int32_t kDispException = static_cast<int32_t>(0x80020009u);
// E_FAIL: a script stopped by the host (time-out "end", Reset while running).
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// A run-time error as the script sees it through Err. Thrown by the
// Variant conversions and by host objects that prefer throwing.
struct ScriptException {
  int32_t number = 0;
  QString source;       // empty: the engine's own run-time source
  QString description;  // empty: the standard text of the number
  bool hasPos = false;
  int line = 0, column = 0;
  ScriptException() = default;
  explicit ScriptException(int32_t n, QString desc = QString(), QString src = QString())
      : number(n), source(std::move(src)), description(std::move(desc)) {}
};

// The standard English text of a VBScript error number ("" when unknown).
QString ErrorText(int32_t number);

enum class InvokeKind {
  Get,     // a method call or a property read; the result may be dropped
  Let,     // obj.Name(args) = value: the value is the last argument
  Set,     // Set obj.Name(args) = object: the object is the last argument
};

// The error a member reports when it returns false.
struct InvokeError {
  int32_t number = 0;
  QString source;
  QString description;
};

class IDispatchLike {
 public:
  virtual ~IDispatchLike() = default;
  // name is the member as the script spells it (compare without regard to
  // case); "" is the default member. args hold values (never references).
  // Returns false with err filled on failure; unknown members answer 438,
  // a wrong argument count 450.
  virtual bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args, Variant& result,
                      InvokeError& err) = 0;
  // TypeName of the object.
  virtual QString TypeName() const { return QStringLiteral("Object"); }
  // For Each: the elements; false when the object is not a collection (451).
  virtual bool Enumerate(std::vector<Variant>& items) { (void)items; return false; }
  // For the engine's own objects (Dictionary) whose members return at once,
  // never let events through and never run script code: the interpreter may
  // pass references to the script's variables as arguments (the members
  // read them and keep copies), and it leaves its time-out check to the
  // next regular one. Host objects keep the default.
  virtual bool Inline() const { return false; }
};

// Argument coercion as COM's VariantChangeType does it for automation
// members: numeric strings parse, doubles round half to even, True -> -1,
// Empty -> 0, Null -> 13, out of range -> 6. Throw ScriptException.
int32_t ArgToI4(const Variant& v);
QString ArgToBStr(const Variant& v);

// A host object built from a member table, so a host only writes the
// members. Argument counts are checked (450), unknown names answer 438,
// I4 and BSTR arguments are coerced before the handler runs. A handler
// that throws std::exception becomes an error with the object's source,
// the exception's message and DISP_E_EXCEPTION; a ScriptException passes
// as it is.
class SimpleDispatch : public IDispatchLike {
 public:
  enum class Arg { I4, BStr, Variant };
  using Handler = std::function<Variant(std::vector<Variant>& args)>;

  explicit SimpleDispatch(QString source, QString typeName = QString())
      : source_(std::move(source)), typeName_(std::move(typeName)) {}
  // A method or property get; returns Empty when it has no value.
  SimpleDispatch& Add(const QString& name, std::vector<Arg> args, Handler handler);
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args, Variant& result,
              InvokeError& err) override;
  QString TypeName() const override { return typeName_.isEmpty() ? QStringLiteral("Object") : typeName_; }

 private:
  struct Member {
    QString name;
    std::vector<Arg> args;
    Handler handler;
  };
  QString source_, typeName_;
  std::vector<Member> members_;
};

}  // namespace vbs
