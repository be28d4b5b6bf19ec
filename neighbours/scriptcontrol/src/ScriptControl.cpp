// The control's operations over the compiler and the interpreter.
#include "scriptcontrol/ScriptControl.h"

#include <limits>

#include "Internal.h"

namespace vbs {

namespace {

QString SourceLine(const QString& code, int line) {
  int l = 1, i = 0;
  const int n = code.size();
  while (i < n && l < line) {
    if (code[i] == '\r') {
      // Skips the CR of a CRLF pair so that the shared ++i below passes the LF; otherwise the pair
      // would count as two lines.
      if (i + 1 < n && code[i + 1] == '\n') ++i;
      ++l;
    } else if (code[i] == '\n') {
      ++l;
    }
    ++i;
  }
  int st = i;
  while (i < n && code[i] != '\r' && code[i] != '\n') ++i;
  return code.mid(st, i - st).trimmed();
}

// Callers must fill st->error first, since the handler takes no arguments and finds the details
// there. Once the control is gone there is no owner to notify.
void FireError(const std::shared_ptr<State>& st) {
  if (st->destroyed || !st->owner) return;
  auto cb = st->owner->OnError;  // a copy: the handler may reset or destroy the control
  if (cb) cb();
}

// Runs body in a fresh interpreter and turns script errors, aborts and memory exhaustion into
// st->error plus a false result. The caller passes its own shared pointers, so the state and
// session outlive a control that is reset or destroyed while the script runs.
template <typename F>
bool Execute(const std::shared_ptr<State>& st, const std::shared_ptr<Session>& s, F&& body) {
  Interp in(st, s);
  // A count rather than a flag, so a nested run that ends does not make IsRunning false for the
  // outer one.
  ++st->running;
  in.StartClock();
  ErrorObject e;
  bool ok = true;
  try {
    body(in);
  } catch (const ScriptException& ex) {
    ok = false;
    e.Number = ex.number;
    e.Source = ex.source.isEmpty() ? RuntimeSource() : ex.source;
    e.Description = ex.description.isEmpty() ? ErrorText(ex.number) : ex.description;
    if (e.Description.isEmpty()) e.Description = QStringLiteral("Unknown runtime error");
    // A position carried by the exception wins; otherwise the statement the interpreter was at
    // supplies line and column.
    if (ex.hasPos) {
      e.Line = ex.line;
      e.Column = ex.column;
    } else if (in.cur) {
      e.Line = in.cur->line;
      e.Column = in.cur->col;
    }
  } catch (const AbortScript&) {
    ok = false;
    e.Number = kEFail;
    e.Source = RuntimeSource();
    e.Description = QStringLiteral("Script execution stopped");
    if (in.cur) {
      e.Line = in.cur->line;
      e.Column = in.cur->col;
    }
  } catch (const std::bad_alloc&) {
    ok = false;
    e.Number = 7;
    e.Source = RuntimeSource();
    e.Description = ErrorText(7);
  }
  // Lowered before FireError, so this run no longer counts as running when the handler is called.
  --st->running;
  if (!ok) {
    // The script may have destroyed the control, and then nobody is left to read the error.
    if (st->destroyed) return false;
    st->error = e;
    FireError(st);
  }
  return ok;
}

}  // namespace

ScriptControl::ScriptControl() : st_(std::make_shared<State>()) {
  st_->session = std::make_shared<Session>();
  st_->owner = this;
}

ScriptControl::~ScriptControl() {
  // Runs in progress hold st_ themselves, so these fields stay readable after the control has
  // gone.
  st_->destroyed = true;
  st_->owner = nullptr;
  if (st_->session) st_->session->aborted = true;
}

void ScriptControl::Reset() {
  // The old session is marked before it is replaced, because a script still running keeps using
  // that one and not the new one.
  st_->session->aborted = true;
  st_->session = std::make_shared<Session>();
}

void ScriptControl::SetTimeout(int32_t ms) { st_->timeoutMs = ms < -1 ? -1 : ms; }
int32_t ScriptControl::Timeout() const { return st_->timeoutMs; }
void ScriptControl::SetSiteWindow(QWidget* window) { st_->site = window; }
QWidget* ScriptControl::SiteWindow() const { return st_->site; }
bool ScriptControl::IsRunning() const { return st_->running > 0; }
const ErrorObject& ScriptControl::Error() const { return st_->error; }
ErrorObject& ScriptControl::Error() { return st_->error; }
void ScriptControl::SetTimeoutHandler(std::function<TimeoutChoice()> handler) { st_->timeoutHandler = std::move(handler); }
void ScriptControl::SetObjectFactory(std::function<std::shared_ptr<IDispatchLike>(const QString&)> factory) {
  st_->factory = std::move(factory);
}
void ScriptControl::SetClock(std::function<int64_t()> clock) { st_->clock = std::move(clock); }

int32_t ScriptControl::TimeoutFromSeconds(int64_t seconds) {
  if (seconds <= 0) return 0;
  // Compares before multiplying, so the product cannot overflow: 2147483 seconds give 2147483000
  // ms, and 2147484 are clamped to 2147483647.
  if (seconds > std::numeric_limits<int32_t>::max() / 1000) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(seconds * 1000);
}

bool ScriptControl::AddObject(const QString& name, std::shared_ptr<IDispatchLike> object, bool addMembers) {
  (void)addMembers;  // members stay behind the name
  st_->error.Clear();
  // Names are stored in lower case, which makes lookups case-insensitive. A valid name starts with
  // a letter and goes on with letters, digits or underscores.
  QString low = name.toLower();
  bool valid = !name.isEmpty() && name[0].isLetter();
  for (QChar c : name) valid = valid && (c.isLetterOrNumber() || c == '_');
  if (!valid || !object) {
    st_->error.Number = 5;
    st_->error.Source = RuntimeSource();
    st_->error.Description = ErrorText(5);
    return false;
  }
  Session& s = *st_->session;
  // A name already in use is refused whatever its kind, so an added object cannot replace a
  // procedure or variable.
  if (s.names.contains(low)) {
    st_->error.Number = 1041;
    st_->error.Source = RuntimeSource();
    st_->error.Description = ErrorText(1041);
    return false;
  }
  s.globals.push_back(Variant::Object(std::move(object)));
  GlobalName g;
  g.kind = GlobalName::Object;
  // The name points straight at the stored Variant, so globals must keep its elements at fixed
  // addresses while it grows.
  g.var = &s.globals.back();
  s.names.insert(low, g);
  return true;
}

bool ScriptControl::AddCode(const QString& code) {
  std::shared_ptr<State> st = st_;  // alive even if the control goes away in a callback
  st->error.Clear();
  // Pins the current session, so a Reset made by the script does not free the code being run.
  std::shared_ptr<Session> s = st->session;
  std::unique_ptr<Unit> unit;
  try {
    unit = Compile(code, *s);
  } catch (const CompileError& ce) {
    st->error.Number = ce.number;
    st->error.Source = CompileSource();
    st->error.Description = ErrorText(ce.number);
    st->error.Line = ce.pos.line;
    st->error.Column = ce.pos.col;
    // The source text of the line is filled in for compile errors only; run-time errors leave it
    // cleared.
    st->error.Text = SourceLine(code, ce.pos.line);
    FireError(st);
    return false;
  } catch (const std::bad_alloc&) {
    st->error.Number = 7;
    st->error.Source = CompileSource();
    st->error.Description = ErrorText(7);
    FireError(st);
    return false;
  }
  Unit* u = unit.get();
  // The session takes ownership before anything runs, and u stays valid through it.
  s->units.push_back(std::move(unit));
  return Execute(st, s, [u](Interp& in) {
    // At least one slot is allocated, so withs points at real storage even for code without a With
    // block.
    std::vector<Variant> withs(std::max(1, u->maxWith));
    Frame f;
    f.withs = withs.data();
    in.RunBlock(u->code, f);
  });
}

bool ScriptControl::Run(const QString& procedure, const std::vector<Variant>& args, Variant* result) {
  std::shared_ptr<State> st = st_;
  st->error.Clear();
  std::shared_ptr<Session> s = st->session;
  auto it = s->names.find(procedure.toLower());
  // A name that belongs to an object or variable is reported as 35, just like an unknown one.
  if (it == s->names.end() || it->kind != GlobalName::ProcName) {
    st->error.Number = 35;
    st->error.Source = RuntimeSource();
    st->error.Description = ErrorText(35);
    FireError(st);
    return false;
  }
  Proc* p = it->proc;
  Variant out;
  bool ok = Execute(st, s, [&](Interp& in) {
    std::vector<Variant> a = args;
    out = in.CallProcWith(p, a);
  });
  // On failure the caller's result is left untouched.
  if (ok && result) *result = std::move(out);
  return ok;
}

int32_t CompileOnly(const QString& code) {
  // A throwaway session takes the names the code declares; nothing is run, and 0 means the code
  // compiled.
  Session s;
  try {
    Compile(code, s);
  } catch (const CompileError& ce) {
    return ce.number;
  } catch (const ScriptException& e) {
    return e.number;
  } catch (const std::bad_alloc&) {
    return 7;
  }
  return 0;
}

}  // namespace vbs
