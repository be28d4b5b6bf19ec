#pragma once
// The engine's inside: syntax tree, session (everything Reset drops) and
// the interpreter.
#include <QHash>
#include <QString>
#include <deque>
#include <unordered_set>
#include <functional>
#include <memory>
#include <vector>

#include "Ops.h"
#include "scriptcontrol/ScriptControl.h"

namespace vbs {

struct Pos {
  int line = 0, col = 0;
};

struct Interp;
struct Proc;
struct Session;

using BuiltinFn = void (*)(Interp& in, const Variant* args, int n, Variant& out);
struct BuiltinDef {
  const char* name;
  int minArgs, maxArgs;  // maxArgs -1: any number
  BuiltinFn fn;
};
const BuiltinDef* FindBuiltin(const QString& lowerName);
bool FindConstant(const QString& lowerName, Variant& value);

enum class EK : uint8_t {
  Lit,
  Missing,    // a left-out argument
  Ident,      // before resolution
  Local,      // slot in the frame
  Global,     // gvar
  ProcCall,   // proc
  Builtin,    // bi
  Member,     // a . name (args)
  With,       // the object of the enclosing With (slot = depth)
  Unary,      // uop 0 negate, 1 Not
  Binary,
  Undefined,  // Option Explicit: error 500 when reached
  New,        // classes are not supported: error 506
};

struct Expr {
  EK k = EK::Lit;
  ops::Bin op = ops::Bin::Add;
  uint8_t uop = 0;
  bool literal = false;  // a literal or constant (comparison rule)
  bool paren = false;    // written in parentheses (passed by value)
  bool hasArgs = false;  // written with an argument list
  bool assignTarget = false;
  int slot = -1;
  int depth = 1;
  Pos pos;
  Variant val;
  QString name;
  std::unique_ptr<Expr> a, b;
  std::vector<std::unique_ptr<Expr>> args;
  Variant* gvar = nullptr;
  Proc* proc = nullptr;
  const BuiltinDef* bi = nullptr;
};
using ExprP = std::unique_ptr<Expr>;

enum class SK : uint8_t {
  Assign, Set, Call, If, Select, For, ForEach, Do, While, Exit,
  OnErrorResume, OnErrorGoto0, Dim, ReDim, Erase, With, Nop,
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct CaseItem {
  int kind = 0;  // 0 value, 1 range a To b, 2 Is <op> a
  ops::Bin op = ops::Bin::Eq;
  ExprP a, b;
};
struct CaseClause {
  std::vector<CaseItem> items;  // empty: Case Else
  Block body;
  Pos pos;
};
struct DimItem {
  ExprP target;
  std::vector<ExprP> bounds;
};

struct Stmt {
  SK k = SK::Nop;
  Pos pos;
  int flags = 0;  // Do: 0 plain, 1 While-first, 2 Until-first, 3 Loop While, 4 Loop Until;
                  // Exit: 1 For, 2 Do, 3 procedure; ReDim: 1 Preserve; With: depth
  ExprP lhs, rhs, e2, e3;
  Block body, elseBody;
  std::vector<std::pair<ExprP, Block>> conds;  // If / ElseIf
  std::vector<CaseClause> cases;
  std::vector<DimItem> dims;
  Pos endPos;  // Loop / Next line
};

struct Proc {
  QString name;
  bool isFunction = false;
  int nparams = 0;
  std::vector<uint8_t> byRef;
  int nlocals = 1;  // slot 0: the function's value
  int maxWith = 0;
  Block body;
  Pos pos;
  QHash<QString, int> localNames;
  // Names first assigned here without Dim: local, unless a script-level
  // variable of that name exists when the procedure runs (bound at entry).
  std::vector<std::pair<QString, int>> lateNames;
  QHash<QString, Variant> consts;
  bool explicitOpt = false;
};

// One AddCode: its global code.
struct Unit {
  Block code;
  int maxWith = 0;
  std::vector<std::unique_ptr<Proc>> procs;
};

struct GlobalName {
  enum Kind { Var, Const, ProcName, Object } kind = Var;
  Variant* var = nullptr;
  Proc* proc = nullptr;
  Variant constVal;
  bool implicit = false;  // made by script-level code without Dim
};

class ErrObject;

// Everything that Reset drops. Running code holds it alive until it has
// unwound, so a Reset from a callback never frees what is executing.
struct Session {
  std::deque<Variant> globals;
  // Script-level variables without Dim that no statement has assigned yet:
  // they do not exist for a procedure that runs before that.
  std::unordered_set<const Variant*> unborn;
  QHash<QString, GlobalName> names;  // lower-case
  std::vector<std::unique_ptr<Unit>> units;
  bool aborted = false;
  // Err
  int32_t errNumber = 0;
  QString errSource, errDescription;
  std::shared_ptr<IDispatchLike> err;
  // Rnd
  uint32_t rndSeed = 327680;
  float lastRnd = 0;
};

struct State {
  std::shared_ptr<Session> session;
  ErrorObject error;
  int32_t timeoutMs = 10000;
  QWidget* site = nullptr;
  bool destroyed = false;
  int running = 0;
  std::function<TimeoutChoice()> timeoutHandler;
  std::function<std::shared_ptr<IDispatchLike>(const QString&)> factory;
  std::function<int64_t()> clock;
  ScriptControl* owner = nullptr;
};

struct CompileError {
  int32_t number;
  Pos pos;
};

// Parses and resolves one text into the session (names added there).
// Throws CompileError.
std::unique_ptr<Unit> Compile(const QString& code, Session& s);

// Abort of the script by the host: not catchable by On Error Resume Next.
struct AbortScript {};

enum class Flow : uint8_t { Normal, ExitFor, ExitDo, ExitProc };

struct Frame {
  Variant* locals = nullptr;
  Proc* proc = nullptr;
  bool resumeNext = false;
  Variant* withs = nullptr;
};

// The stack limit of the calling thread (deep recursion answers 28).
void CheckStack();
const char* StackFloor();

// Uninitialised room for a few Variants on the C stack.
struct VariantBuf {
  static constexpr int kInline = 8;
  alignas(Variant) unsigned char raw[kInline * sizeof(Variant)];
  std::unique_ptr<Variant[]> heap;
  Variant* p = nullptr;
  int n = 0;
  explicit VariantBuf(int count) : n(count) {
    if (count > kInline) {
      heap.reset(new Variant[count]);
      p = heap.get();
    } else {
      p = reinterpret_cast<Variant*>(raw);
      for (int k = 0; k < count; ++k) new (&p[k]) Variant();
    }
  }
  ~VariantBuf() {
    if (!heap)
      for (int k = 0; k < n; ++k) p[k].~Variant();
  }
  VariantBuf(const VariantBuf&) = delete;
  VariantBuf& operator=(const VariantBuf&) = delete;
};

std::shared_ptr<IDispatchLike> MakeErrObject(Session& s);
std::shared_ptr<IDispatchLike> MakeDictionary();
std::shared_ptr<IDispatchLike> MakeFileSystemObject();

// Hidden: its calls to itself stay direct and inlinable.
struct __attribute__((visibility("hidden"))) Interp {
  std::shared_ptr<State> st;
  std::shared_ptr<Session> S;
  const Pos* cur = nullptr;
  int budget = 1;
  int64_t deadline = 0;
  int depth = 0;
  const char* stackFloor = nullptr;
  void StackCheck() const {
    if (static_cast<const char*>(__builtin_frame_address(0)) < stackFloor) Throw(28);
  }

  Interp(std::shared_ptr<State> state, std::shared_ptr<Session> s);
  void StartClock();
  inline void Step() {
    if (--budget <= 0) SlowCheck();
  }
  void SlowCheck();
  void CheckAbort() {
    if (S->aborted) throw AbortScript();
  }

  Flow RunBlock(const Block& b, Frame& f);
  inline __attribute__((always_inline)) Flow Exec(const Stmt& s, Frame& f);  // Interp.cpp only
  __attribute__((noinline)) Flow ExecCold(const Stmt& s, Frame& f);
  Variant Eval(const Expr& e, Frame& f) {
    switch (e.k) {
      case EK::Lit: return e.val;
      case EK::Local:
        if (!e.hasArgs) return f.locals[e.slot].Deref();
        break;
      case EK::Binary: return EvalBinary(e, f);
      case EK::ProcCall:
        if (e.proc) return CallProc(e.proc, e.args, f);
        break;
      default: break;
    }
    return EvalCold(e, f);
  }
  Variant EvalBinary(const Expr& e, Frame& f);
  // A variable's or literal's own Variant, or null when e must be evaluated.
  const Variant* SimpleRef(const Expr& e, Frame& f) const {
    if (e.hasArgs) return nullptr;
    if (e.k == EK::Local) return &f.locals[e.slot].Deref();
    if (e.k == EK::Lit) return &e.val;
    if (e.k == EK::Global) return e.gvar;
    return nullptr;
  }
  __attribute__((noinline)) Variant EvalCold(const Expr& e, Frame& f);
  // A variable's own Variant (no copy) or the value in tmp.
  __attribute__((always_inline)) const Variant& EvalRef(const Expr& e, Frame& f, Variant& tmp) {
    if (!e.hasArgs) {
      if (e.k == EK::Local) return f.locals[e.slot].Deref();
      if (e.k == EK::Lit) return e.val;
      if (e.k == EK::Global) return *e.gvar;
    }
    return EvalRefSlow(e, f, tmp);
  }
  __attribute__((noinline)) const Variant& EvalRefSlow(const Expr& e, Frame& f, Variant& tmp) {
    EvalFresh(e, f, tmp);  // tmp is always a fresh Empty here
    return tmp;
  }
  // The value of e into an Empty Variant. Calls and operators build their
  // result in place: they write it only as they return, so a throw leaves
  // the Empty untouched.
  __attribute__((always_inline)) void EvalFresh(const Expr& e, Frame& f, Variant& empty) {
    if (e.k == EK::ProcCall && e.proc) new (&empty) Variant(CallProc(e.proc, e.args, f));
    else if (e.k == EK::Binary) new (&empty) Variant(EvalBinary(e, f));
    else if (e.k == EK::Builtin) new (&empty) Variant(CallBuiltin(e, f));
    else empty.AdoptIntoEmpty(Eval(e, f));
  }
  // The condition of If, Do, While, without a Variant for plain comparisons.
  inline __attribute__((always_inline)) bool EvalCond(const Expr& e, Frame& f);  // Interp.cpp only
  void Assign(const Expr& target, Variant value, Frame& f, bool isSet);
  // s = s & a & ...: appends to the string of s itself when nothing else
  // holds it (amortised growth); false when the statement is not of that form.
  __attribute__((noinline)) bool AppendInPlace(const Expr& target, const Expr& rhs, Frame& f);
  Variant* VarSlot(const Expr& e, Frame& f);  // Local / Global without args
  Variant CallProc(Proc* p, const std::vector<ExprP>& args, Frame& f);
  Variant CallProcWith(Proc* p, std::vector<Variant>& args);
  void BindLate(const Proc* p, Variant* locals);
  // A ByRef array element goes back into its array after the call.
  __attribute__((noinline)) void WriteBack(const Expr& arg, const Variant& value, Frame& f);
  Variant CallBuiltin(const Expr& e, Frame& f);
  // obj: a Variant the caller holds for the whole call.
  Variant Invoke(const Variant& obj, const QString& name, InvokeKind kind, std::vector<Variant>& args);
  // A call of an Inline object's member with plain arguments, without
  // copying the object or the arguments; false when the call is not one.
  bool InvokeInline(const Variant& obj, const QString& name, const std::vector<ExprP>& args, Frame& f, Variant& out);
  // Argument lists of member calls, kept for reuse, so that a call in a
  // loop allocates nothing; nested calls take the next one.
  static constexpr size_t kArgPool = 16;
  std::vector<Variant> argPool[kArgPool];
  size_t argTop = 0;
  struct ArgList {
    Interp& in;
    std::vector<Variant> own;  // deeper than the pool
    std::vector<Variant>& v;
    explicit ArgList(Interp& i) : in(i), v(i.argTop < kArgPool ? i.argPool[i.argTop] : own) { ++in.argTop; }
    ~ArgList() {
      v.clear();
      --in.argTop;
    }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
  };
  Variant Index(const Variant& v, const std::vector<ExprP>& args, Frame& f);
  void EvalArgs(const std::vector<ExprP>& args, Frame& f, std::vector<Variant>& out);
  void SetErr(const ScriptException& e);
  QWidget* Site() const { return st->site; }
  std::shared_ptr<IDispatchLike> Create(const QString& progId);
};

QString RuntimeSource();
QString CompileSource();

}  // namespace vbs
