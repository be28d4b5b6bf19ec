// The interpreter: walks the resolved tree.
#include <pthread.h>

#include <chrono>

#include "Internal.h"
#include "platform/Dialogs.h"

namespace vbs {

// Runs a resolved script tree. RunBlock steps through a block, Exec handles the frequent
// statements and passes the rest to ExecCold, and both use the Eval family to get values and
// Assign or VarSlot to store them. A procedure call builds a new Frame and re-enters RunBlock, so
// script recursion is C++ recursion, bounded by a stack floor and a depth count. Script errors
// travel as ScriptException to a RunBlock whose frame has resumeNext set; AbortScript passes
// through it. StartClock must set the deadline before a run, because SlowCheck compares against
// it.
QString RuntimeSource() { return QStringLiteral("VBScript runtime error"); }
QString CompileSource() { return QStringLiteral("VBScript compilation error"); }

// The operator on two values; the callers have evaluated the operands.
static inline __attribute__((always_inline)) Variant BinaryOn(const Expr& e, const Variant& a, const Variant& b);
// e.op is a comparison.
static inline __attribute__((always_inline)) bool CompareOn(const Expr& e, const Variant& a, const Variant& b);

// Lowest usable address of this thread's stack, with room left for the
// handlers that run after the error (message boxes included).
const char* StackFloor() {
  // Worked out once per thread, since each thread has its own stack; later calls just read the
  // stored pointer.
  thread_local const char* floor = [] {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    const char* f = nullptr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
        // The stack grows down towards addr, so the reserve is added to the lowest address. A
        // quarter of the stack is kept back, capped at 512 KB: a 1 MB stack reserves 256 KB, an 8
        // MB stack 512 KB.
        size_t reserve = std::min<size_t>(size / 4, 512 * 1024);
        f = static_cast<const char*>(addr) + reserve;
      }
      pthread_attr_destroy(&attr);
    }
    if (!f) {
      // unknown: assume 1 MB below the first use
      f = static_cast<const char*>(__builtin_frame_address(0)) - 1024 * 1024;
    }
    return f;
  }();
  return floor;
}

namespace {

// A second limit beside the stack floor, for procedures whose C++ frames are small: call 20000
// still runs, a further nested one raises error 28.
constexpr int kMaxCallDepth = 20000;

// Counts nested procedure calls for the lifetime of one C++ scope, so the count is right again
// after a return as well as after an exception.
struct DepthGuard {
  int& d;
  explicit DepthGuard(int& depth) : d(depth) {
    if (++d > kMaxCallDepth) {
      // A constructor that throws gets no destructor call, so the increment is taken back by hand
      // here.
      --d;
      Throw(28);
    }
  }
  ~DepthGuard() { --d; }
};

// A monotonic clock: setting the system time neither triggers nor delays the timeout. It is used
// when the State supplies no clock of its own.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The same test as Interp::StackCheck for code without an Interp at hand; it asks StackFloor
// instead of using the cached pointer.
void CheckStack() {
  if (static_cast<const char*>(__builtin_frame_address(0)) < StackFloor()) Throw(28);
}

// The floor belongs to the thread that constructs the Interp, so the script has to run on that
// same thread for StackCheck to mean anything.
Interp::Interp(std::shared_ptr<State> state, std::shared_ptr<Session> s)
    : st(std::move(state)), S(std::move(s)), stackFloor(StackFloor()) {}

void Interp::StartClock() {
  int64_t now = st->clock ? st->clock() : SteadyMs();
  deadline = now + (st->timeoutMs < 0 ? 0 : st->timeoutMs);
  // With a budget of 1 the very first Step goes to SlowCheck, so an abort already requested is
  // noticed before the first statement runs.
  budget = 1;
}

// The expensive part of Step: looks for an abort and for the timeout. Step counts the budget down
// first, so with 2048 set here the clock is read on the 2048th Step from now, unless a host call
// has cut the budget to 1.
void Interp::SlowCheck() {
  budget = 2048;
  if (S->aborted || st->destroyed) throw AbortScript();
  // A negative timeout means no time limit; the abort test above still applies.
  if (st->timeoutMs < 0) return;
  int64_t now = st->clock ? st->clock() : SteadyMs();
  if (now < deadline) return;
  TimeoutChoice c;
  if (st->timeoutHandler) {
    // Called through a copy, so that a handler which replaces or clears st->timeoutHandler does
    // not destroy the function it is running in.
    auto h = st->timeoutHandler;
    c = h();
  } else {
    int r = zplat::MessageBox(
        QStringLiteral("Das Script läuft länger als die eingestellte Zeit.\nSoll das Script beendet werden?"),
        zplat::MsgIcon::Question, zplat::MsgButtons::YesNo, QString(), zplat::IDNO, st->site);
    c = r == zplat::IDYES ? TimeoutChoice::End : TimeoutChoice::Continue;
  }
  // The handler or the message box may have let the host reset the session or destroy the control,
  // so the flags are tested again before owner is touched.
  if (S->aborted || st->destroyed) throw AbortScript();
  if (c == TimeoutChoice::End) {
    // Set before the callback and the throw, so that other code running on this session also stops
    // at its next abort check.
    S->aborted = true;
    if (st->owner) {
      auto cb = st->owner->OnTimeout;
      if (cb) cb();
    }
    throw AbortScript();
  }
  // The clock is read anew, so the time the question stood open is not charged to the script. With
  // a limit of 10000 ms the script gets 10 more seconds from the answer.
  now = st->clock ? st->clock() : SteadyMs();
  deadline = now + st->timeoutMs;
}

// Copies an error into the session's Err fields. An empty source becomes the runtime source; an
// empty description falls back to the text for the number, then to a general one, so the
// description never ends up empty.
void Interp::SetErr(const ScriptException& e) {
  S->errNumber = e.number;
  S->errSource = e.source.isEmpty() ? RuntimeSource() : e.source;
  QString d = e.description;
  if (d.isEmpty()) d = ErrorText(e.number);
  if (d.isEmpty()) d = QStringLiteral("Unknown runtime error");
  S->errDescription = d;
}

// Makes the object for a ProgID. The host's factory is asked first and can thereby replace the two
// built-in objects; when it returns null the built-in names are tried, ignoring case, and after
// that error 429 is raised.
std::shared_ptr<IDispatchLike> Interp::Create(const QString& progId) {
  if (st->factory) {
    auto f = st->factory;
    std::shared_ptr<IDispatchLike> o = f(progId);
    // The factory is host code and may have reset the session; in that case its object must not
    // reach the script.
    CheckAbort();
    if (o) return o;
  }
  if (progId.compare(QLatin1String("Scripting.Dictionary"), Qt::CaseInsensitive) == 0) return MakeDictionary();
  if (progId.compare(QLatin1String("Scripting.FileSystemObject"), Qt::CaseInsensitive) == 0)
    return MakeFileSystemObject();
  Throw(429);
}

// ---- statements ----

Flow Interp::RunBlock(const Block& block, Frame& f) {
  // The block being walked is held in a pointer because a trailing If swaps it for one of its
  // branches and starts again at next.
  const Block* b = &block;
next:
  for (size_t i = 0, n = b->size(); i < n; ++i) {
    const Stmt& s = *(*b)[i];
    // Set before Step and Exec, so that an error raised by this statement is reported at its
    // position.
    cur = &s.pos;
    Step();
    // Tested anew for each statement: On Error Resume Next, executed as one statement, already
    // protects the one after it in this frame.
    if (!f.resumeNext) {
      if (s.k == SK::If && i + 1 == n) {
        // the block's last statement: its branch runs on in this loop
        // instead of one call deeper (a procedure's body is often one If)
        b = &s.elseBody;
        for (const auto& c : s.conds) {
          // The first true condition wins and later ones are not evaluated. If none is true, b
          // stays at elseBody, and an empty one simply ends the loop with Normal.
          if (EvalCond(*c.first, f)) {
            b = &c.second;
            break;
          }
        }
        goto next;
      }
      Flow fl = Exec(s, f);
      if (fl != Flow::Normal) return fl;
    } else {
      try {
        Flow fl = Exec(s, f);
        // Not an error but an Exit on its way out: the rest of the block is skipped and the
        // enclosing loop or procedure decides where it stops.
        if (fl != Flow::Normal) return fl;
      } catch (const ScriptException& e) {
        // The failed statement is given up, Err is filled and the loop goes on with the next one.
        // AbortScript is a separate type and is not caught here, so a script cannot resume past
        // it.
        SetErr(e);
      }
    }
  }
  return Flow::Normal;
}

namespace {

// Tests one item of a Case clause against the already evaluated Select value. The literal flags go
// along because comparison treats literals differently from variables.
bool CaseMatches(Interp& in, const CaseItem& it, const Variant& test, bool testLit, Frame& f) {
  Variant tmp;
  const Variant& a = in.EvalRef(*it.a, f, tmp);
  switch (it.kind) {
    case 0: return ops::Truth(ops::Compare(ops::Bin::Eq, test, a, testLit, it.a->literal));
    case 1: {
      Variant tmp2;
      const Variant& b = in.EvalRef(*it.b, f, tmp2);
      // Both ends belong to the range: for "Case 1 To 5" a value of 5 passes 5 >= 1 and 5 <= 5.
      // With the ends reversed, as in "5 To 1", no number matches.
      return ops::Truth(ops::Compare(ops::Bin::Ge, test, a, testLit, it.a->literal)) &&
             ops::Truth(ops::Compare(ops::Bin::Le, test, b, testLit, it.b->literal));
    }
    default: return ops::Truth(ops::Compare(it.op, test, a, testLit, it.a->literal));
  }
}

// The widest integral type of the loop's start, end and step.
bool ForIntegral(const Variant& v) {
  // Answers whether a For bound or step may use the whole-number loop. Empty and Boolean qualify
  // as well; a Double or a string sends the loop to the floating-point form.
  VarType t = v.Type();
  return t == vtInteger || t == vtLong || t == vtByte || t == vtEmpty || t == vtBoolean;
}

}  // namespace

namespace {
// Reads a Boolean directly and leaves the conversion of other types to ops::Truth.
inline bool Cond(const Variant& v) { return v.Type() == vtBoolean ? v.BoolVal() : ops::Truth(v); }
}  // namespace

// Short path for the two commonest statements, an assignment to a plain local variable and If.
// ExecCold repeats both cases in full, so a change of their meaning has to be made in both places.
inline Flow Interp::Exec(const Stmt& s, Frame& f) {
  switch (s.k) {
    case SK::Assign: {
      const Expr& t = *s.lhs;
      if (!t.hasArgs && t.k == EK::Local) {
        if (s.rhs->k == EK::Binary && s.rhs->op == ops::Bin::Concat && AppendInPlace(t, *s.rhs, f)) return Flow::Normal;
        Variant v = Eval(*s.rhs, f);
        // An assignment without Set stores a value, so an object is replaced by its default value.
        if (v.IsObject()) v = v.Value();
        f.locals[t.slot].Deref() = std::move(v);
        return Flow::Normal;
      }
      break;
    }
    case SK::If: {
      for (const auto& c : s.conds) {
        if (EvalCond(*c.first, f)) return RunBlock(c.second, f);
      }
      return RunBlock(s.elseBody, f);
    }
    default: break;
  }
  return ExecCold(s, f);
}

// The parser nests "s & a & b" to the left as ((s & a) & b). The loop walks down the left
// operands, noting each Concat node in spine, until it reaches the leftmost operand, which must be
// the target variable itself. spine thus holds the pieces from last to first. Returning false
// happens before anything is evaluated, so the caller can still run the statement the normal way.
bool Interp::AppendInPlace(const Expr& t, const Expr& rhs, Frame& f) {
  constexpr int kMaxPieces = 16;
  const Expr* spine[kMaxPieces];
  int n = 0;
  const Expr* e = &rhs;
  while (e->k == EK::Binary && e->op == ops::Bin::Concat) {
    if (n == kMaxPieces) return false;
    spine[n++] = e;
    e = e->a.get();
  }
  if (e->hasArgs || e->k != t.k) return false;
  // Same variable means the same slot for a local and the same storage for a global.
  if (t.k == EK::Local ? e->slot != t.slot : e->gvar != t.gvar) return false;
  // Looked up afresh at each use, because evaluating a piece can run script code that re-binds or
  // changes the variable.
  auto slotOf = [&]() -> Variant* { return t.k == EK::Local ? &f.locals[t.slot].Deref() : t.gvar; };
  // Only text is appended to; a number or Empty on the left goes through the ordinary operator.
  if (!slotOf()->IsString()) return false;
  // The value of s is read first, the pieces after it, left to right, as
  // the expression would; a piece may even change s meanwhile.
  QString acc = slotOf()->StrVal();
  if (n == 1) {  // s = s & x, the usual form
    Variant tmp;
    const Variant& v = EvalRef(*spine[0]->b, f, tmp).Deref();
    QString piece = v.IsString() ? v.StrVal() : ops::Concat(Variant::Str(QString()), v).StrVal();
    // The limit is 268435456 characters. It is checked before the variable is emptied, so after
    // error 14 the variable still has its value.
    if (acc.size() + piece.size() > (256 << 20)) Throw(14);
    *slotOf() = Variant();
    acc.append(piece);
    *slotOf() = Variant::Str(std::move(acc));
    return true;
  }
  VariantBuf pieces(n);
  const Variant empty = Variant::Str(QString());
  qsizetype total = acc.size();
  for (int k = 0; k < n; ++k) {
    // spine runs from last to first, so it is read backwards: for "s & a & b" n is 2, and k = 0
    // takes spine[1], whose right operand is a, then k = 1 takes b.
    const Expr& piece = *spine[n - 1 - k]->b;
    Variant tmp;
    const Variant& v = EvalRef(piece, f, tmp);
    // Pieces are stored as values of their own, since a later piece may call code that changes the
    // variable an earlier one came from.
    pieces.p[k] = v.Deref().IsString() ? v.Deref() : ops::Concat(empty, v);
    total += pieces.p[k].StrVal().size();
  }
  // a runaway "s = s & s" ends as an error, not as an exhausted machine
  if (total > (256 << 20)) Throw(14);
  // Drop the variable's hold on the text, so that appending does not copy it.
  *slotOf() = Variant();
  for (int k = 0; k < n; ++k) acc.append(pieces.p[k].StrVal());
  *slotOf() = Variant::Str(std::move(acc));
  return true;
}

// Evaluates a condition straight to bool. The range test on op needs the comparison operators to
// stand together in the enum, from Eq to Ge. Whatever is not a comparison is evaluated as a value
// and put through Cond.
inline bool Interp::EvalCond(const Expr& e, Frame& f) {
  if (e.k == EK::Binary && e.op >= ops::Bin::Eq && e.op <= ops::Bin::Ge) {
    const Variant* pa = SimpleRef(*e.a, f);
    const Variant* pb = pa ? SimpleRef(*e.b, f) : nullptr;
    if (pb) return CompareOn(e, *pa, *pb);
    Variant ta, tb;
    const Variant& a = pa ? *pa : EvalRefSlow(*e.a, f, ta);
    const Variant& b = EvalRef(*e.b, f, tb);
    return CompareOn(e, a, b);
  }
  Variant tmp;
  return Cond(EvalRef(e, f, tmp));
}

static inline bool CompareOn(const Expr& e, const Variant& a, const Variant& b) {
  {
    // Two Integer or Long operands are widened to 32 bits and compared natively. Other pairs go to
    // ops::Compare, which also needs to know which side was written as a literal.
    VarType xa = a.Type(), xb = b.Type();
    if ((xa == vtInteger || xa == vtLong) && (xb == vtInteger || xb == vtLong)) {
      int32_t p = xa == vtInteger ? a.IntVal() : a.LongVal(), q = xb == vtInteger ? b.IntVal() : b.LongVal();
      switch (e.op) {
        case ops::Bin::Eq: return p == q;
        case ops::Bin::Ne: return p != q;
        case ops::Bin::Lt: return p < q;
        case ops::Bin::Gt: return p > q;
        case ops::Bin::Le: return p <= q;
        default: return p >= q;
      }
    }
    return Cond(ops::Compare(e.op, a, b, e.a->literal, e.b->literal));
  }
}

Flow Interp::ExecCold(const Stmt& s, Frame& f) {
  switch (s.k) {
    case SK::Assign: {
      const Expr& t = *s.lhs;
      if (!t.hasArgs && (t.k == EK::Local || (t.k == EK::Global && t.slot != -2))) {
        if (s.rhs->k == EK::Binary && s.rhs->op == ops::Bin::Concat && AppendInPlace(t, *s.rhs, f)) return Flow::Normal;
        Variant* slot = t.k == EK::Local ? &f.locals[t.slot].Deref() : t.gvar;
        // Done before the right side runs, so a procedure called there already finds this variable
        // at script level when BindLate looks for it.
        if (t.k == EK::Global && !S->unborn.empty()) S->unborn.erase(t.gvar);
        Variant v = Eval(*s.rhs, f);
        if (v.IsObject()) v = v.Value();
        // the right side may have re-bound a ByRef slot: look it up again
        if (t.k == EK::Local) slot = &f.locals[t.slot].Deref();
        *slot = std::move(v);
        return Flow::Normal;
      }
      Variant v = Eval(*s.rhs, f);
      if (v.IsObject()) v = v.Value();
      Assign(*s.lhs, std::move(v), f, false);
      return Flow::Normal;
    }
    case SK::Set: {
      Variant v = Eval(*s.rhs, f);
      // Set stores the reference itself and therefore insists on an object; there is no fall-back
      // to a default value.
      if (!v.IsObject()) Throw(424);
      Assign(*s.lhs, std::move(v), f, true);
      return Flow::Normal;
    }
    case SK::Call: {
      const Expr& e = *s.lhs;
      if ((e.k == EK::Local || e.k == EK::Global) && !e.hasArgs) {
        // a variable as a statement: call the object's default member
        Variant* v = VarSlot(e, f);
        if (v->IsObject()) {
          Variant keep = *v;  // the call may change the variable that holds it
          std::vector<Variant> none;
          Invoke(keep, QString(), InvokeKind::Get, none);
          return Flow::Normal;
        }
        Throw(13);
      }
      Eval(e, f);
      return Flow::Normal;
    }
    case SK::If: {
      for (const auto& c : s.conds) {
        if (EvalCond(*c.first, f)) return RunBlock(c.second, f);
      }
      return RunBlock(s.elseBody, f);
    }
    case SK::Select: {
      Variant test = Eval(*s.rhs, f);
      // Reduced to its default value once, so the Case items compare with a plain value and the
      // member is not called again for each.
      if (test.IsObject()) test = test.Value();
      for (const auto& c : s.cases) {
        // A clause without items is Case Else and ends the search at once.
        if (c.items.empty()) return RunBlock(c.body, f);
        // An error in a Case expression is then reported at its clause instead of at the Select
        // line.
        cur = &c.pos;
        for (const auto& it : c.items) {
          if (CaseMatches(*this, it, test, s.rhs->literal, f)) return RunBlock(c.body, f);
        }
      }
      return Flow::Normal;
    }
    case SK::For: {
      // Start, end and step are evaluated once, before the first round; changing the variables
      // they came from does not alter the loop's limits.
      Variant start = Eval(*s.rhs, f);
      Variant end = Eval(*s.e2, f);
      Variant step = s.e3 ? Eval(*s.e3, f) : Variant::Int(1);
      if (start.IsObject()) start = start.Value();
      if (end.IsObject()) end = end.Value();
      if (step.IsObject()) step = step.Value();
      if (start.IsNull() || end.IsNull() || step.IsNull()) Throw(94);
      if (ForIntegral(start) && ForIntegral(end) && ForIntegral(step)) {
        int64_t i = start.IntegralVal(), e = end.IntegralVal(), st = step.IntegralVal();
        // wide says that the counter is kept as Long. It starts true if start, end or step is a
        // Long and otherwise turns true when the counter outgrows Integer.
        bool wide = start.Type() == vtLong || end.Type() == vtLong || step.Type() == vtLong;
        Assign(*s.lhs, wide ? Variant::Long(static_cast<int32_t>(i)) : Variant::Int(static_cast<int16_t>(i)), f, false);
        for (;;) {
          // The counter lives in the script's variable and is read back each round, because the
          // body may assign to it. The pointer is fetched again too, as the body may have re-bound
          // the slot.
          Variant* var = VarSlot(*s.lhs, f);
          if (var->IsIntegral()) {
            i = var->IntegralVal();
          } else {
            double d = var->ToDouble();  // the body gave the counter another subtype
            // Written as a negated range test so that NaN fails it too; the cast below would be
            // undefined for such values.
            if (!(d > -9e18 && d < 9e18)) Throw(6);
            i = static_cast<int64_t>(d);
          }
          // The sign of the step decides the direction. A step of 0 counts as upward, so with
          // start <= end the loop runs until the body leaves it, changes the counter or the script
          // is aborted.
          if (st >= 0 ? i > e : i < e) break;
          Step();
          Flow fl = RunBlock(s.body, f);
          if (fl == Flow::ExitFor) break;
          // Exit Do inside a For belongs to an outer Do, so it is handed on like Exit of the
          // procedure.
          if (fl == Flow::ExitProc || fl == Flow::ExitDo) return fl;
          cur = &s.endPos;
          var = VarSlot(*s.lhs, f);
          if (var->Type() == vtInteger || var->Type() == vtLong) {
            int64_t n = static_cast<int64_t>(var->IntegralVal()) + st;
            // "For i = 32760 To 32767 Step 5" uses Integers only: 32760, 32765, then 32770 no
            // longer fits, becomes a Long and ends the loop. Beyond the Long range error 6 is
            // raised.
            if (!wide && n >= -32768 && n <= 32767) *var = Variant::Int(static_cast<int16_t>(n));
            else if (n >= INT32_MIN && n <= INT32_MAX) { *var = Variant::Long(static_cast<int32_t>(n)); wide = true; }
            else Throw(6);
          } else {
            *var = ops::Arith(ops::Bin::Add, *var, step);
          }
        }
        return Flow::Normal;
      }
      // The floating-point form, taken as soon as start, end or step is not of a whole-number
      // type. The counter keeps the type that ops::Arith gives it; only the end test uses doubles.
      double st = step.ToDouble(), e = end.ToDouble();
      Assign(*s.lhs, start, f, false);
      for (;;) {
        Variant* var = VarSlot(*s.lhs, f);
        double i = var->ToDouble();
        if (st >= 0 ? i > e : i < e) break;
        Step();
        Flow fl = RunBlock(s.body, f);
        if (fl == Flow::ExitFor) break;
        if (fl == Flow::ExitProc || fl == Flow::ExitDo) return fl;
        cur = &s.endPos;
        var = VarSlot(*s.lhs, f);
        *var = ops::Arith(ops::Bin::Add, *var, step);
      }
      return Flow::Normal;
    }
    case SK::ForEach: {
      Variant coll = Eval(*s.rhs, f);
      std::vector<Variant> items;
      if (coll.IsArray()) {
        // Walked where it stands: coll shares it, so a change in the body
        // copies the array first and the loop sees the elements as they were.
        const std::shared_ptr<ArrayData> a = coll.ArrVal();
        const size_t n = a ? a->data.size() : 0;
        for (size_t k = 0; k < n; ++k) {
          Step();
          const Variant& it = a->data[k];
          Assign(*s.lhs, it, f, it.IsObject());
          Flow fl = RunBlock(s.body, f);
          if (fl == Flow::ExitFor) break;
          if (fl == Flow::ExitProc || fl == Flow::ExitDo) return fl;
        }
        return Flow::Normal;
      }
      if (coll.IsObject()) {
        // An object Variant may hold no object (Nothing): that is error 91, while an object that
        // cannot be enumerated gives 451.
        if (!coll.ObjVal()) Throw(91);
        if (!coll.ObjVal()->Enumerate(items)) Throw(451);
        CheckAbort();
      } else {
        Throw(451);
      }
      for (auto& it : items) {
        Step();
        // Asked before the move, because the order in which call arguments are initialised is not
        // fixed and it may already have been emptied.
        bool isObj = it.IsObject();
        Assign(*s.lhs, std::move(it), f, isObj);
        Flow fl = RunBlock(s.body, f);
        if (fl == Flow::ExitFor) break;
        if (fl == Flow::ExitProc || fl == Flow::ExitDo) return fl;
      }
      return Flow::Normal;
    }
    case SK::Do: {
      for (;;) {
        // An empty body executes no statement and so no Step; this one keeps an endless "Do ...
        // Loop" open to the timeout and to an abort.
        Step();
        if (s.flags == 1 || s.flags == 2) {
          bool c = EvalCond(*s.rhs, f);
          // While leaves on a false condition, Until on a true one. The test after the body
          // follows the same scheme with flags 3 and 4, so there the body runs at least once.
          if (s.flags == 1 ? !c : c) break;
        }
        Flow fl = RunBlock(s.body, f);
        if (fl == Flow::ExitDo) break;
        if (fl == Flow::ExitProc || fl == Flow::ExitFor) return fl;
        if (s.flags == 3 || s.flags == 4) {
          cur = &s.endPos;
          bool c = EvalCond(*s.rhs, f);
          if (s.flags == 3 ? !c : c) break;
        }
      }
      return Flow::Normal;
    }
    case SK::While: {
      for (;;) {
        Step();
        // The body has moved cur on; an error in the condition belongs to the While line.
        cur = &s.pos;
        if (!EvalCond(*s.rhs, f)) break;
        Flow fl = RunBlock(s.body, f);
        // While has no Exit of its own, so each kind of Exit goes on to an enclosing statement.
        if (fl != Flow::Normal) return fl;
      }
      return Flow::Normal;
    }
    case SK::Exit:
      return s.flags == 1 ? Flow::ExitFor : s.flags == 2 ? Flow::ExitDo : Flow::ExitProc;
    case SK::OnErrorResume:
      f.resumeNext = true;
      S->errNumber = 0;
      S->errSource.clear();
      S->errDescription.clear();
      return Flow::Normal;
    case SK::OnErrorGoto0:
      f.resumeNext = false;
      S->errNumber = 0;
      S->errSource.clear();
      S->errDescription.clear();
      return Flow::Normal;
    case SK::Dim: {
      for (const auto& d : s.dims) {
        Variant* v = VarSlot(*d.target, f);
        if (d.bounds.empty()) {
          *v = Variant::Array(ArrayData::Make({}));
          continue;
        }
        std::vector<int32_t> ub;
        for (const auto& b : d.bounds) ub.push_back(Eval(*b, f).ToLong());
        auto a = ArrayData::Make(ub);
        // Marks an array declared with bounds: ReDim refuses it with error 10, and Erase clears
        // its elements instead of dropping them.
        a->fixed = true;
        *v = Variant::Array(std::move(a));
      }
      return Flow::Normal;
    }
    case SK::ReDim: {
      for (const auto& d : s.dims) {
        std::vector<int32_t> ub;
        // Bounds are evaluated before the variable is looked up, since they may call code that
        // changes it.
        for (const auto& b : d.bounds) ub.push_back(Eval(*b, f).ToLong());
        Variant* v = VarSlot(*d.target, f);
        if (v->IsArray() && v->ArrVal() && v->ArrVal()->fixed) Throw(10);
        auto na = ArrayData::Make(ub);
        if (s.flags == 1 && v->IsArray() && v->ArrVal() && v->ArrVal()->Dims() > 0) {
          const ArrayData& old = *v->ArrVal();
          if (old.Dims() != na->Dims()) Throw(9);
          // Preserve allows just the last dimension to change; the loop stops one short of it.
          for (int k = 0; k + 1 < old.Dims(); ++k)
            if (old.ubound[k] != na->ubound[k]) Throw(9);
          // The flat copy keeps elements at their indexes as long as the last dimension varies
          // slowest in data. Growing 2 by 3 to 2 by 4 copies 6 elements and leaves the 2 new ones
          // as created; shrinking drops the tail.
          size_t n = std::min(old.data.size(), na->data.size());
          for (size_t k = 0; k < n; ++k) na->data[k] = old.data[k];
        }
        *v = Variant::Array(std::move(na));
      }
      return Flow::Normal;
    }
    case SK::Erase: {
      for (const auto& d : s.dims) {
        Variant* v = VarSlot(*d.target, f);
        if (!v->IsArray()) Throw(13);
        if (v->ArrVal() && v->ArrVal()->fixed) {
          // MutableArray is used because the storage may be shared with another Variant, which
          // must keep its elements.
          ArrayData& a = v->MutableArray();
          for (auto& x : a.data) x = Variant();
        } else {
          *v = Variant::Array(ArrayData::Make({}));
        }
      }
      return Flow::Normal;
    }
    case SK::With: {
      Variant o = Eval(*s.rhs, f);
      if (!o.IsObject()) Throw(424);
      // s.flags is the nesting depth, so an inner With does not overwrite the object of the outer
      // one.
      f.withs[s.flags] = std::move(o);
      Flow fl = RunBlock(s.body, f);
      // Releases the object at the end of the block, also when the body was left by an Exit.
      f.withs[s.flags] = Variant();
      return fl;
    }
    case SK::Nop:
      return Flow::Normal;
  }
  return Flow::Normal;
}

// ---- expressions ----

Variant* Interp::VarSlot(const Expr& e, Frame& f) {
  // Gives the storage of a variable, following a ByRef binding to the caller's variable. Asking
  // for a global's slot also makes it count as existing, so this is meant for uses that may write.
  // Slot -2 marks a global that must not be assigned: error 501.
  switch (e.k) {
    case EK::Local: return &f.locals[e.slot].Deref();
    case EK::Global:
      if (e.slot == -2 && e.assignTarget) Throw(501);
      if (!S->unborn.empty()) S->unborn.erase(e.gvar);
      return e.gvar;
    case EK::Undefined: Throw(500);
    default: Throw(501);
  }
}


// Appends the values left to right. A left-out argument keeps its place as a Missing marker, so
// the positions of the later ones stay right.
void Interp::EvalArgs(const std::vector<ExprP>& args, Frame& f, std::vector<Variant>& out) {
  out.reserve(args.size());
  for (const auto& a : args) {
    if (a->k == EK::Missing) out.push_back(Variant::Missing());
    else out.push_back(Eval(*a, f));
  }
}

Variant Interp::Index(const Variant& v, const std::vector<ExprP>& args, Frame& f) {
  if (v.IsArray()) {
    const auto& a = v.ArrVal();
    if (!a) Throw(9);
    Variant idx[8];
    // idx has room for 8 subscripts, and their number must equal the array's dimensions: one
    // subscript on a two-dimensional array is error 9.
    if (args.size() > 8 || args.size() != static_cast<size_t>(a->Dims())) Throw(9);
    for (size_t k = 0; k < args.size(); ++k) {
      if (args[k]->k == EK::Missing) Throw(9);
      idx[k] = Eval(*args[k], f);
    }
    return a->data[a->Offset(idx, static_cast<int>(args.size()))];
  }
  if (v.IsObject()) {
    Variant out;
    if (InvokeInline(v, QString(), args, f, out)) return out;
    Variant keep = v;  // the call may change the variable that holds it
    ArgList av(*this);
    EvalArgs(args, f, av.v);
    return Invoke(keep, QString(), InvokeKind::Get, av.v);
  }
  Throw(13);
}

Variant Interp::Invoke(const Variant& objv, const QString& name, InvokeKind kind, std::vector<Variant>& args) {
  if (!objv.IsObject()) Throw(424);
  IDispatchLike* obj = objv.ObjVal().get();  // objv is the caller's own copy
  if (!obj) Throw(91);
  Variant result;
  InvokeError err;
  bool ok;
  try {
    ok = obj->Invoke(name, kind, args, result, err);
  } catch (const ScriptException&) {
    budget = 1;
    // Comes before the rethrow, so that an abort requested during the call wins over the error,
    // which On Error Resume Next could swallow.
    CheckAbort();
    // bad_alloc derives from std::exception, so its handler has to stand ahead of the general one
    // to stay out of the conversion into a script error.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    ok = false;
    err.number = kDispException;
    err.description = QString::fromLocal8Bit(e.what());
  }
  if (!obj->Inline()) budget = 1;  // look at the clock after every host call
  CheckAbort();
  if (!ok) {
    // A failure without a number is reported as 51, so that Err.Number is not 0 after an error.
    if (err.number == 0) err.number = 51;
    throw ScriptException(err.number, err.description, err.source);
  }
  return result;
}

bool Interp::InvokeInline(const Variant& obj, const QString& name, const std::vector<ExprP>& args, Frame& f,
                          Variant& out) {
  if (!obj.IsObject() || !obj.ObjVal() || !obj.ObjVal()->Inline()) return false;
  // Plain arguments only: then nothing runs before the call that could
  // change the variables, and the member cannot either.
  for (const auto& a : args)
    if (a->k != EK::Missing && !SimpleRef(*a, f)) return false;
  // Refs to the variables are passed instead of copies. SimpleRef has accepted each argument
  // above, so it cannot return null in the second pass.
  ArgList av(*this);
  for (const auto& a : args)
    av.v.push_back(a->k == EK::Missing ? Variant::Missing() : Variant::Ref(const_cast<Variant*>(SimpleRef(*a, f))));
  out = Invoke(obj, name, InvokeKind::Get, av.v);
  return true;
}

Variant Interp::CallBuiltin(const Expr& e, Frame& f) {
  const BuiltinDef* bi = e.bi;
  int n = static_cast<int>(e.args.size());
  // trailing left-out arguments count as not given
  while (n > 0 && e.args[n - 1]->k == EK::Missing) --n;
  if (n < bi->minArgs || (bi->maxArgs >= 0 && n > bi->maxArgs)) Throw(450);
  if (n == 1) {
    // a plain argument is read where it stands (built-ins never change their arguments)
    if (const Variant* p = SimpleRef(*e.args[0], f)) {
      Variant out;
      bi->fn(*this, p, 1, out);
      return out;
    }
  }
  // Up to 8 arguments live on the C stack; the buffer destroys them even if evaluating one of them
  // throws.
  VariantBuf buf(n);
  Variant* args = buf.p;
  for (int k = 0; k < n; ++k) {
    const Expr& a = *e.args[k];
    if (a.k == EK::Missing) args[k] = Variant::Missing();
    else args[k] = Eval(a, f);
  }
  Variant out;
  bi->fn(*this, args, n, out);
  return out;
}

Variant Interp::EvalBinary(const Expr& e, Frame& f) {
  // Nested operators recurse through here without a procedure call, so the depth count would not
  // notice a very long expression.
  StackCheck();
  const Variant* pa = SimpleRef(*e.a, f);
  const Variant* pb = pa ? SimpleRef(*e.b, f) : nullptr;
  if (pb) return BinaryOn(e, *pa, *pb);  // plain operands: no temporaries
  Variant ta, tb;
  if (!pa) {
    EvalFresh(*e.a, f, ta);
    pa = &ta;
  }
  pb = SimpleRef(*e.b, f);
  if (!pb) {
    EvalFresh(*e.b, f, tb);
    pb = &tb;
  }
  return BinaryOn(e, *pa, *pb);
}

// Operands of type Integer and Long are computed here, and everything else goes to the ops
// functions. A case that breaks out of the first switch falls into the second one.
static inline Variant BinaryOn(const Expr& e, const Variant& a, const Variant& b) {
  VarType xa = a.Type(), xb = b.Type();
  if ((xa == vtInteger || xa == vtLong) && (xb == vtInteger || xb == vtLong)) {
    int32_t p = xa == vtInteger ? a.IntVal() : a.LongVal(), q = xb == vtInteger ? b.IntVal() : b.LongVal();
    switch (e.op) {
      case ops::Bin::Eq: return Variant::Bool(p == q);
      case ops::Bin::Ne: return Variant::Bool(p != q);
      case ops::Bin::Lt: return Variant::Bool(p < q);
      case ops::Bin::Gt: return Variant::Bool(p > q);
      case ops::Bin::Le: return Variant::Bool(p <= q);
      case ops::Bin::Ge: return Variant::Bool(p >= q);
      case ops::Bin::Mod:
        // Division by zero is left to ops::Arith. The smallest Long modulo -1 goes there as well,
        // because that % is undefined in C++.
        if (q == 0 || (q == -1 && p == INT32_MIN)) break;
        if (xa == vtInteger && xb == vtInteger) return Variant::Int(static_cast<int16_t>(p % q));
        return Variant::Long(p % q);
      case ops::Bin::Add:
      case ops::Bin::Sub:
      case ops::Bin::Mul: {
        // 64 bits hold the result of 32-bit operands in full, so the type is picked afterwards.
        // Integer 200 * 200 gives 40000, too big for Integer, and becomes a Long; Long 2147483647
        // + 1 becomes the Double 2147483648.
        int64_t r = e.op == ops::Bin::Add ? int64_t(p) + q : e.op == ops::Bin::Sub ? int64_t(p) - q : int64_t(p) * q;
        if (xa == vtInteger && xb == vtInteger && r >= -32768 && r <= 32767)
          return Variant::Int(static_cast<int16_t>(r));
        if (r >= INT32_MIN && r <= INT32_MAX) return Variant::Long(static_cast<int32_t>(r));
        return Variant::Double(static_cast<double>(r));
      }
      default: break;
    }
  }
  switch (e.op) {
    case ops::Bin::Concat: return ops::Concat(a, b);
    case ops::Bin::Eq: case ops::Bin::Ne: case ops::Bin::Lt: case ops::Bin::Gt: case ops::Bin::Le:
    case ops::Bin::Ge:
      return ops::Compare(e.op, a, b, e.a->literal, e.b->literal);
    case ops::Bin::Is:
      if (!a.IsObject() || !b.IsObject()) Throw(424);
      // Compares identity, not content; two Variants that both hold Nothing are equal.
      return Variant::Bool(a.ObjVal() == b.ObjVal());
    case ops::Bin::And: case ops::Bin::Or: case ops::Bin::Xor: case ops::Bin::Eqv: case ops::Bin::Imp:
      return ops::Logic(e.op, a, b);
    default: return ops::Arith(e.op, a, b);
  }
}

Variant Interp::EvalCold(const Expr& e, Frame& f) {
  switch (e.k) {
    case EK::Lit: return e.val;
    case EK::Missing: return Variant::Missing();
    case EK::Local: {
      const Variant& v = f.locals[e.slot].Deref();
      if (!e.hasArgs) return v;
      return Index(v, e.args, f);
    }
    case EK::Global: {
      const Variant& v = *e.gvar;
      if (!e.hasArgs) return v;
      return Index(v, e.args, f);
    }
    case EK::ProcCall:
      // A call whose procedure was not found fails when it is reached, not earlier.
      if (!e.proc) Throw(35);
      return CallProc(e.proc, e.args, f);
    case EK::Builtin: return CallBuiltin(e, f);
    case EK::Member: {
      // No member name: the call applies to the result of another expression, as in "f(1)(2)",
      // where the value of f(1) is indexed or its default member called.
      if (e.name.isEmpty() && e.a->k != EK::With) {
        Variant base = Eval(*e.a, f);
        return Index(base, e.args, f);
      }
      // A With object or plain variable is looked at in place first, so that an Inline object can
      // be called without a copy.
      const Variant* base = e.a->k == EK::With ? &f.withs[e.a->slot] : SimpleRef(*e.a, f);
      if (base) {
        Variant out;
        if (InvokeInline(*base, e.name, e.args, f, out)) return out;
      }
      // From here on a copy holds the object, because the arguments or the call may overwrite the
      // variable it came from.
      Variant obj = base ? *base : Eval(*e.a, f);
      if (!obj.IsObject()) Throw(424);
      ArgList av(*this);
      EvalArgs(e.args, f, av.v);
      return Invoke(obj, e.name, InvokeKind::Get, av.v);
    }
    case EK::With: return f.withs[e.slot];
    case EK::Unary: {
      Variant tmp;
      const Variant& a = EvalRef(*e.a, f, tmp);
      return e.uop == 0 ? ops::Neg(a) : ops::Not(a);
    }
    case EK::Binary: return EvalBinary(e, f);
    case EK::Undefined: Throw(500);
    case EK::New: Throw(506);
    case EK::Ident: Throw(51);
  }
  Throw(51);
}

// Stores a value in a variable, an array element or an object's member. The caller has evaluated
// the value already, so it comes before the target's subscripts and object expression.
void Interp::Assign(const Expr& t, Variant value, Frame& f, bool isSet) {
  switch (t.k) {
    case EK::Local:
    case EK::Global: {
      Variant* v = VarSlot(t, f);
      if (t.k == EK::Global && t.slot == -2) Throw(501);
      if (!t.hasArgs) {
        *v = std::move(value);
        return;
      }
      if (v->IsArray()) {
        Variant idx[8];
        if (t.args.size() > 8) Throw(9);
        for (size_t k = 0; k < t.args.size(); ++k) idx[k] = Eval(*t.args[k], f);
        v = VarSlot(t, f);  // the index expressions may have changed the variable
        if (!v->IsArray()) Throw(13);
        // Separates the array from other holders before writing, so that copies of it keep their
        // old element.
        ArrayData& a = v->MutableArray();
        a.data[a.Offset(idx, static_cast<int>(t.args.size()))] = std::move(value);
        return;
      }
      if (v->IsObject()) {
        Variant keep = *v;
        ArgList av(*this);
        EvalArgs(t.args, f, av.v);
        // The new value travels as the last argument: d("k") = 5 calls the default member with "k"
        // and 5, as Let, or as Set for an object reference.
        av.v.push_back(std::move(value));
        Invoke(keep, QString(), isSet ? InvokeKind::Set : InvokeKind::Let, av.v);
        return;
      }
      Throw(13);
    }
    case EK::Member: {
      if (t.name.isEmpty() && t.a->k != EK::With) {
        Variant base = Eval(*t.a, f);
        if (!base.IsObject()) Throw(13);
        ArgList av(*this);
        EvalArgs(t.args, f, av.v);
        av.v.push_back(std::move(value));
        Invoke(base, QString(), isSet ? InvokeKind::Set : InvokeKind::Let, av.v);
        return;
      }
      Variant obj = t.a->k == EK::With ? f.withs[t.a->slot] : Eval(*t.a, f);
      if (!obj.IsObject()) Throw(424);
      ArgList av(*this);
      EvalArgs(t.args, f, av.v);
      av.v.push_back(std::move(value));
      Invoke(obj, t.name, isSet ? InvokeKind::Set : InvokeKind::Let, av.v);
      return;
    }
    case EK::Undefined: Throw(500);
    default: Throw(501);
  }
}

// Slot 0 of the new locals is the function's value and parameter k sits in slot k + 1. A plain
// variable passed to a ByRef parameter is bound by reference; parentheses around it, or a target
// that is not a variable, make it a value. Arguments are evaluated in the caller's frame f.
Variant Interp::CallProc(Proc* p, const std::vector<ExprP>& args, Frame& f) {
  if (static_cast<int>(args.size()) != p->nparams) Throw(450);
  StackCheck();
  DepthGuard dg(depth);
  VariantBuf buf(p->nlocals);
  Variant* locals = buf.p;
  int writeBack[8];
  int nWrite = 0;
  for (int k = 0; k < p->nparams; ++k) {
    const Expr& a = *args[k];
    if (a.k == EK::Missing) Throw(450);
    if (p->byRef[k] && !a.paren && (a.k == EK::Local || a.k == EK::Global)) {
      if (!a.hasArgs) {
        // A global that must not be assigned is passed as a copy, so the procedure cannot change
        // it through its parameter.
        if (a.k == EK::Global && a.slot == -2) locals[k + 1] = *a.gvar;
        else locals[k + 1] = Variant::Ref(VarSlot(a, f));
        continue;
      }
      Variant* base = VarSlot(a, f);
      if (base->IsArray() && nWrite < 8) writeBack[nWrite++] = k;  // an element: copied back after the call
    }
    EvalFresh(a, f, locals[k + 1]);
  }
  // Follows the arguments on purpose: passing a global ByRef goes through VarSlot, which makes it
  // exist, and BindLate has to see that.
  if (!p->lateNames.empty()) BindLate(p, locals);
  std::unique_ptr<Variant[]> withs;
  if (p->maxWith) withs.reset(new Variant[p->maxWith]);
  Frame nf;
  nf.locals = locals;
  nf.proc = p;
  nf.withs = withs.get();
  const Pos* saved = cur;
  try {
    RunBlock(p->body, nf);
  } catch (ScriptException& e) {
    if (!e.hasPos && cur) {
      e.hasPos = true;
      e.line = cur->line;
      e.column = cur->col;
    }
    cur = saved;
    throw;
  }
  // Back to the calling statement, so that a later error in it is not blamed on the procedure's
  // last line.
  cur = saved;
  if (nf.resumeNext) {
    S->errNumber = 0;
    S->errSource.clear();
    S->errDescription.clear();
  }
  for (int w = 0; w < nWrite; ++w) WriteBack(*args[writeBack[w]], locals[writeBack[w] + 1], f);
  // The explicit move matters: locals[0] is an element of a buffer, which a plain return would
  // copy. It is Empty if nothing was assigned to the function's name.
  return std::move(locals[0]);
}

// Finds the array and the subscripts anew in the caller's frame, since the procedure may have
// replaced the array or its storage. If the variable is no longer an array, the value is dropped.
void Interp::WriteBack(const Expr& a, const Variant& value, Frame& f) {
  try {
    Variant* base = VarSlot(a, f);
    if (!base->IsArray() || a.args.size() > 8) return;
    Variant idx[8];
    for (size_t j = 0; j < a.args.size(); ++j) idx[j] = Eval(*a.args[j], f);
    ArrayData& arr = base->MutableArray();
    arr.data[arr.Offset(idx, static_cast<int>(a.args.size()))] = value.Deref();
  } catch (const ScriptException&) {
    // the array changed shape under the call: the element is gone
  }
}

// Entry for arguments that are already values: there are no argument expressions and no caller's
// frame, hence no write-back pass.
Variant Interp::CallProcWith(Proc* p, std::vector<Variant>& args) {
  if (static_cast<int>(args.size()) != p->nparams) Throw(450);
  DepthGuard dg(depth);
  std::unique_ptr<Variant[]> locals(new Variant[p->nlocals]);
  for (int k = 0; k < p->nparams; ++k) locals[k + 1] = args[k];
  if (!p->lateNames.empty()) BindLate(p, locals.get());
  std::unique_ptr<Variant[]> withs(new Variant[std::max(1, p->maxWith)]);
  Frame nf;
  nf.locals = locals.get();
  nf.proc = p;
  nf.withs = withs.get();
  try {
    RunBlock(p->body, nf);
  } catch (ScriptException& e) {
    if (!e.hasPos && cur) {
      e.hasPos = true;
      e.line = cur->line;
      e.column = cur->col;
    }
    throw;
  }
  return std::move(locals[0]);
}

void Interp::BindLate(const Proc* p, Variant* locals) {
  for (const auto& [name, slot] : p->lateNames) {
    // An undeclared name becomes a reference to the script-level variable if that one exists by
    // now. If script code has run "x = 1" before, the procedure's x is that variable; otherwise
    // the slot stays an Empty local. Constants, procedures and objects of the same name are not
    // bound.
    auto g = S->names.constFind(name);
    if (g != S->names.constEnd() && g->kind == GlobalName::Var && !S->unborn.count(g->var))
      locals[slot] = Variant::Ref(g->var);
  }
}

}  // namespace vbs
