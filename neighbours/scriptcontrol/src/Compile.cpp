// Lexer, parser and name resolution: script text to a tree whose names
// are slots, so the interpreter never looks a variable up by name.
#include <QSet>
#include <cmath>

#include "Internal.h"

namespace vbs {

namespace {

// Num also covers date literals, and Str has its quotes already undone, so the parser can take the
// value of either from Tok::val. Line ends and colons stay separate kinds because a single-line If
// ends at a line end but runs on past a colon.
enum class T : uint8_t { Eof, NL, Colon, Ident, Kw, Num, Str, Op };

// kNone is zero and is what a token holds when it is not a keyword. A new keyword needs an entry
// here and one in Keywords(); from then on scripts can use that word as a name only in brackets or
// after a dot.
enum Kw : uint8_t {
  kNone, kAnd, kByRef, kByVal, kCall, kCase, kClass, kConst, kDim, kDo, kEach, kElse, kElseIf, kEmpty, kEnd,
  kEqv, kErase, kError, kExit, kFalse, kFor, kFunction, kGoto, kIf, kImp, kIn, kIs, kLoop, kMe, kMod, kNew,
  kNext, kNot, kNothing, kNull, kOn, kOption, kOr, kPreserve, kPrivate, kPublic, kReDim, kResume, kSelect,
  kSet, kStep, kSub, kThen, kTo, kTrue, kUntil, kWend, kWhile, kWith, kXor, kProperty,
};

// Keys must be lower case, because the lexer lowers a word before looking it up. That lookup is
// what makes keywords case-insensitive.
const QHash<QString, Kw>& Keywords() {
  static const QHash<QString, Kw> k = {
      {"and", kAnd}, {"byref", kByRef}, {"byval", kByVal}, {"call", kCall}, {"case", kCase},
      {"class", kClass}, {"const", kConst}, {"dim", kDim}, {"do", kDo}, {"each", kEach}, {"else", kElse},
      {"elseif", kElseIf}, {"empty", kEmpty}, {"end", kEnd}, {"eqv", kEqv}, {"erase", kErase},
      {"error", kError}, {"exit", kExit}, {"false", kFalse}, {"for", kFor}, {"function", kFunction},
      {"goto", kGoto}, {"if", kIf}, {"imp", kImp}, {"in", kIn}, {"is", kIs}, {"loop", kLoop}, {"me", kMe},
      {"mod", kMod}, {"new", kNew}, {"next", kNext}, {"not", kNot}, {"nothing", kNothing}, {"null", kNull},
      {"on", kOn}, {"option", kOption}, {"or", kOr}, {"preserve", kPreserve}, {"private", kPrivate},
      {"public", kPublic}, {"redim", kReDim}, {"resume", kResume}, {"select", kSelect}, {"set", kSet},
      {"step", kStep}, {"sub", kSub}, {"then", kThen}, {"to", kTo}, {"true", kTrue}, {"until", kUntil},
      {"wend", kWend}, {"while", kWhile}, {"with", kWith}, {"xor", kXor}, {"property", kProperty},
  };
  return k;
}

// Which fields count depends on t: kw for Kw, op for Op, text for Ident and Kw, val for Num and
// Str. The text keeps the spelling of the source, so code that uses it as a key lowers it first.
struct Tok {
  T t = T::Eof;
  Kw kw = kNone;
  char op = 0;  // '(' ')' ',' '.' '=' '<' '>' '+' '-' '*' '/' '\\' '^' '&'; 'N' <>, 'L' <=, 'G' >=
  // Chain reads this to tell "a.b" from "a .b". In the second form the dot starts a new argument
  // that refers to the enclosing With.
  bool spaceBefore = false;
  QString text;
  Variant val;
  Pos pos;
};

class Lexer {
 public:
  // Keeps a reference to the text, not a copy, so the string has to outlive the lexer.
  explicit Lexer(const QString& src) : s_(src) {}

  // Turns the whole text into tokens in one pass. Blanks, comments and continued line ends leave
  // no token, and the list closes with an Eof token, which the parser relies on to stop. Bad input
  // throws CompileError.
  std::vector<Tok> Run() {
    std::vector<Tok> out;
    const int n = s_.size();
    while (i_ < n) {
      QChar c = s_[i_];
      if (c == ' ' || c == '\t' || c == QChar(0xA0) || c == QChar(0xFEFF)) { ++i_; continue; }
      if (c == '\r' || c == '\n') {
        // The position is taken before NewLine() moves on, so the token belongs to the line it
        // ends.
        Tok t; t.t = T::NL; t.pos = Here();
        out.push_back(std::move(t));
        NewLine();
        continue;
      }
      if (c == '\'') { SkipComment(); continue; }
      // A continuation drops the line break without an NL token, so the parser sees one long
      // statement. An underscore inside a word never gets here, because the word loop below has
      // already taken it.
      if (c == '_' && RestIsBlank(i_ + 1)) {
        ++i_;
        while (i_ < n && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
        if (i_ < n) NewLine();
        continue;
      }
      Tok t;
      t.pos = Here();
      t.spaceBefore = i_ > 0 && (s_[i_ - 1] == ' ' || s_[i_ - 1] == '\t');
      if (c == ':') { t.t = T::Colon; ++i_; out.push_back(std::move(t)); continue; }
      if (c == '"') { LexString(t); out.push_back(std::move(t)); continue; }
      if (c == '#') { LexDate(t); out.push_back(std::move(t)); continue; }
      // After a name or ")" a dot is member access, so "a.5" is not read as "a" followed by the
      // number .5. In "x = .5" the token before the dot is "=", and the number is accepted.
      bool afterValue = !out.empty() && (out.back().t == T::Ident || (out.back().t == T::Op && out.back().op == ')'));
      if (c.isDigit() || (c == '.' && !afterValue && i_ + 1 < n && s_[i_ + 1].isDigit())) {
        LexNumber(t); out.push_back(std::move(t)); continue;
      }
      // "&" is both the concatenation operator and the prefix of hex and octal literals. The next
      // character decides: h, o or a digit from 0 to 7 starts a literal, and anything else falls
      // through to the operator switch.
      if (c == '&' && i_ + 1 < n) {
        QChar d = s_[i_ + 1];
        if (d == 'h' || d == 'H' || d == 'o' || d == 'O' || (d >= '0' && d <= '7')) {
          LexRadix(t); out.push_back(std::move(t)); continue;
        }
      }
      if (c.isLetter()) {
        int st = i_;
        while (i_ < n && (s_[i_].isLetterOrNumber() || s_[i_] == '_')) ++i_;
        t.text = s_.mid(st, i_ - st);
        if (t.text.size() > 255) throw CompileError{1030, t.pos};
        QString low = t.text.toLower();
        // Rem is tested on the complete word, so a name such as "remark" is unaffected. The
        // comment then runs to the line end like one opened by an apostrophe.
        if (low == QLatin1String("rem")) { SkipComment(); continue; }
        auto it = Keywords().find(low);
        if (it != Keywords().end()) { t.t = T::Kw; t.kw = it.value(); }
        else t.t = T::Ident;
        out.push_back(std::move(t));
        continue;
      }
      // A bracketed name skips the keyword lookup and always becomes an Ident, so [end] can name a
      // variable. The brackets are not part of the text, and a missing "]" on the same line is
      // error 1007.
      if (c == '[') {
        int st = ++i_;
        while (i_ < n && s_[i_] != ']' && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
        if (i_ >= n || s_[i_] != ']') throw CompileError{1007, t.pos};
        t.t = T::Ident;
        t.text = s_.mid(st, i_ - st);
        ++i_;
        out.push_back(std::move(t));
        continue;
      }
      t.t = T::Op;
      QChar nx = i_ + 1 < n ? s_[i_ + 1] : QChar();
      // Two-character comparisons must be tried before their first character alone, or "<=" would
      // come out as "<" and "=". They are stored under the letters N, L and G so that op stays a
      // single char.
      switch (c.unicode()) {
        case '<':
          if (nx == '>') { t.op = 'N'; i_ += 2; }
          else if (nx == '=') { t.op = 'L'; i_ += 2; }
          else { t.op = '<'; ++i_; }
          break;
        case '>':
          if (nx == '=') { t.op = 'G'; i_ += 2; }
          else { t.op = '>'; ++i_; }
          break;
        case '(': case ')': case ',': case '.': case '=': case '+': case '-': case '*': case '/':
        case '\\': case '^': case '&':
          t.op = static_cast<char>(c.unicode());
          ++i_;
          break;
        default:
          throw CompileError{1032, t.pos};
      }
      out.push_back(std::move(t));
    }
    // Parser::Cur() does no bounds check and depends on this last token to stop its loops.
    Tok e; e.t = T::Eof; e.pos = Here();
    out.push_back(std::move(e));
    return out;
  }

 private:
  // Columns count from 1: at the first character of a line i_ equals lineStart_, which gives 1.
  Pos Here() const { return Pos{line_, i_ - lineStart_ + 1}; }
  // Expects i_ to stand on a line break. A CR LF pair counts as one break; otherwise line numbers
  // in errors would run at double speed.
  void NewLine() {
    if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ++i_;
    ++i_;
    ++line_;
    lineStart_ = i_;
  }
  bool RestIsBlank(int j) const {
    // "_" continues a line only when nothing but blanks follows it
    if (j < s_.size() && (s_[j].isLetterOrNumber() || s_[j] == '_')) return false;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
    return j >= s_.size() || s_[j] == '\r' || s_[j] == '\n';
  }
  void SkipComment() {
    while (i_ < s_.size() && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
  }
  // Starts on the opening quote. A doubled quote stands for one quote character, so "a""b" gives
  // a, quote, b. A string cannot cross a line end, and that error points at the opening quote
  // rather than at the place where the text ran out.
  void LexString(Tok& t) {
    ++i_;
    QString v;
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\r' || s_[i_] == '\n') throw CompileError{1033, t.pos};
      if (s_[i_] == '"') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') { v += '"'; i_ += 2; continue; }
        ++i_;
        break;
      }
      v += s_[i_++];
    }
    t.t = T::Str;
    t.val = Variant::Str(std::move(v));
  }
  // The text between the two "#" signs goes to ops::ParseDate. The token is of kind Num, so
  // Primary makes a literal of it with no case of its own for dates.
  void LexDate(Tok& t) {
    int st = ++i_;
    while (i_ < s_.size() && s_[i_] != '#' && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
    if (i_ >= s_.size() || s_[i_] != '#') throw CompileError{1002, t.pos};
    double d;
    if (!ops::ParseDate(s_.mid(st, i_ - st), d)) throw CompileError{1002, t.pos};
    ++i_;
    t.t = T::Num;
    t.val = Variant::Date(d);
  }
  // Reads digits, an optional fraction and an optional exponent. Having a point or an exponent
  // makes the value a Double whatever its size, so 5 is integral while 5.0 and 5e0 are Doubles.
  void LexNumber(Tok& t) {
    int st = i_;
    const int n = s_.size();
    bool isFloat = false;
    while (i_ < n && s_[i_].isDigit()) ++i_;
    if (i_ < n && s_[i_] == '.') {
      isFloat = true;
      ++i_;
      while (i_ < n && s_[i_].isDigit()) ++i_;
    }
    if (i_ < n && (s_[i_] == 'e' || s_[i_] == 'E')) {
      int save = i_;
      ++i_;
      if (i_ < n && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ < n && s_[i_].isDigit()) {
        isFloat = true;
        while (i_ < n && s_[i_].isDigit()) ++i_;
      } else {
        i_ = save;
        throw CompileError{1031, t.pos};
      }
    }
    // A number must not run straight into a word: "12ab" fails at the "a" instead of becoming two
    // tokens.
    if (i_ < n && (s_[i_].isLetter() || s_[i_] == '_')) throw CompileError{1025, Here()};
    QString txt = s_.mid(st, i_ - st);
    double d = txt.toDouble();
    if (!std::isfinite(d)) throw CompileError{1031, t.pos};
    t.t = T::Num;
    // The limit is the largest 32-bit signed value, which keeps the cast in range. 2147483647
    // stays integral and 2147483648 becomes a Double. The sign is not part of the token; the
    // parser applies it later.
    if (!isFloat && d <= 2147483647.0) t.val = Variant::Integral(static_cast<int32_t>(d));
    else t.val = Variant::Double(d);
  }
  // Run() calls this only when a character that can start a literal follows the "&", so s_[i_] is
  // valid after the first step. With no letter the base is 8: &17 is 15, and &H1F is 31.
  void LexRadix(Tok& t) {
    ++i_;  // '&'
    int base = 8;
    if (s_[i_] == 'h' || s_[i_] == 'H') { base = 16; ++i_; }
    else if (s_[i_] == 'o' || s_[i_] == 'O') ++i_;
    uint64_t v = 0;
    int digits = 0;
    const int n = s_.size();
    while (i_ < n) {
      int d = -1;
      ushort c = s_[i_].unicode();
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0 || d >= base) break;
      v = v * base + d;
      // Checked after each digit. The value before the step is at most 32 bits wide, so
      // multiplying by 16 and adding a digit cannot overflow the 64-bit v.
      if (v > 0xFFFFFFFFull) throw CompileError{1031, t.pos};
      ++i_;
      ++digits;
    }
    if (!digits) throw CompileError{1031, t.pos};
    bool forceLong = false;
    // A trailing "&" asks for a Long even when the value would fit 16 bits, which changes the sign
    // of some values, as the next step shows.
    if (i_ < n && s_[i_] == '&') { forceLong = true; ++i_; }
    t.t = T::Num;
    // The bits are reinterpreted as signed. &HFFFF is 65535, fits 16 bits and becomes the Int -1,
    // while &HFFFF& takes the other branch and becomes the Long 65535. &HFFFFFFFF becomes the Long
    // -1.
    if (v <= 0xFFFF && !forceLong) t.val = Variant::Int(static_cast<int16_t>(static_cast<uint16_t>(v)));
    else t.val = Variant::Long(static_cast<int32_t>(static_cast<uint32_t>(v)));
  }

  const QString& s_;
  int i_ = 0, line_ = 1, lineStart_ = 0;
};

// Limits how deep the parser's own recursion may go, counted by Nest. Going beyond it is error 28.
constexpr int kMaxNest = 400;
// Limits the height of the finished tree. The operator loops build tall trees without recursing,
// so a long "1 + 1 + 1 ..." passes the nesting limit, yet Fold, CollectExpr and ResolveExpr
// recurse down its left side.
constexpr int kMaxExprDepth = 3000;

// Holds a parsed procedure until Resolve() hands it to the unit. The position is kept for the
// error about a name that is already taken.
struct ProcDecl {
  std::unique_ptr<Proc> proc;
  Pos pos;
};

class Parser {
 public:
  Parser(std::vector<Tok> toks, Session& s) : t_(std::move(toks)), S_(s) {}

  // Parses the whole text first and resolves names afterwards, so a call may come before the
  // procedure it names. It gives unit_ away, so a Parser is good for one run.
  std::unique_ptr<Unit> Run() {
    unit_ = std::make_unique<Unit>();
    for (;;) {
      SkipSeps();
      if (Cur().t == T::Eof) break;
      TopStatement();
    }
    Resolve();
    return std::move(unit_);
  }

 private:
  // ---- tokens ----
  const Tok& Cur() const { return t_[i_]; }
  // Clamped to the last token, so looking ahead from the end yields Eof.
  const Tok& Peek(int k = 1) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  bool IsKw(Kw k) const { return Cur().t == T::Kw && Cur().kw == k; }
  bool IsOp(char c) const { return Cur().t == T::Op && Cur().op == c; }
  // For words with meaning in one place only, such as "explicit" after Option. They are not in the
  // keyword table, so scripts can still use them as ordinary names.
  bool IsWord(const char* w) const { return Cur().t == T::Ident && Cur().text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }
  // Reports at the current token. Where the error belongs to something already passed, the code
  // throws CompileError with a saved position instead.
  [[noreturn]] void Fail(int32_t n) const { throw CompileError{n, Cur().pos}; }
  void ExpectKw(Kw k, int32_t err) {
    if (!IsKw(k)) Fail(err);
    ++i_;
  }
  void ExpectOp(char c, int32_t err) {
    if (!IsOp(c)) Fail(err);
    ++i_;
  }
  // While a single-line If is open, Else ends a statement too. In "If a Then Foo Else Bar" this is
  // what stops Foo from taking Else as an argument.
  bool AtEos() const {
    T t = Cur().t;
    if (t == T::NL || t == T::Colon || t == T::Eof) return true;
    return lineIf_ > 0 && IsKw(kElse);
  }
  // Checks without consuming. The separator stays for SkipSeps, and the Else of a single-line If
  // stays for IfStmt.
  void ExpectEos() {
    if (!AtEos()) Fail(1025);
  }
  void SkipSeps() {
    while (Cur().t == T::NL || Cur().t == T::Colon) ++i_;
  }
  QString Name(int32_t err = 1010) {
    if (Cur().t != T::Ident) Fail(err);
    return t_[i_++].text;
  }
  // After a ".": any word, keywords included.
  QString MemberName() {
    if (Cur().t != T::Ident && Cur().t != T::Kw) Fail(1010);
    return t_[i_++].text;
  }

  // Scope guard placed in the parser's recursive rules. It counts the level and also asks
  // CheckStack, whose ScriptException is turned into CompileError 28, so that deep nesting is
  // reported at a place in the text.
  struct Nest {
    Parser* p;
    explicit Nest(Parser* pp) : p(pp) {
      if (++p->nest_ > kMaxNest) throw CompileError{28, p->Cur().pos};
      try {
        CheckStack();
      } catch (const ScriptException&) {
        throw CompileError{28, p->Cur().pos};
      }
    }
    ~Nest() { --p->nest_; }
  };

  // ---- nodes ----
  ExprP Node(EK k, Pos pos) {
    auto e = std::make_unique<Expr>();
    e->k = k;
    e->pos = pos;
    return e;
  }
  // The literal flag records that the value was written as a constant. Primary clears it again for
  // Nothing.
  ExprP Lit(Variant v, Pos pos) {
    auto e = Node(EK::Lit, pos);
    e->val = std::move(v);
    e->literal = true;
    return e;
  }
  // The node takes the position of its left operand. Depth has to be computed before the operands
  // are moved into the node.
  ExprP Bin(ops::Bin op, ExprP a, ExprP b) {
    auto e = Node(EK::Binary, a->pos);
    e->op = op;
    e->depth = std::max(a->depth, b->depth) + 1;
    if (e->depth > kMaxExprDepth) Fail(28);
    e->a = std::move(a);
    e->b = std::move(b);
    return e;
  }
  // uop 0 is negation and 1 is Not. If negating a literal throws, the error is swallowed here and
  // an ordinary Unary node is built, leaving the failure to evaluation.
  ExprP Un(uint8_t uop, ExprP a, Pos pos) {
    // constant negation stays a literal (comparison rule, Const values)
    if (uop == 0 && a->k == EK::Lit && a->val.IsNumeric()) {
      try {
        Variant v = ops::Neg(a->val);
        return Lit(std::move(v), pos);
      } catch (const ScriptException&) {
      }
    }
    auto e = Node(EK::Unary, pos);
    e->uop = uop;
    e->depth = a->depth + 1;
    if (e->depth > kMaxExprDepth) Fail(28);
    e->a = std::move(a);
    return e;
  }

  // ---- expressions ----
  ExprP Expression() {
    Nest g(this);
    return ImpExpr();
  }
  ExprP ImpExpr() {
    ExprP l = EqvExpr();
    while (IsKw(kImp)) { ++i_; l = Bin(ops::Bin::Imp, std::move(l), EqvExpr()); }
    return l;
  }
  ExprP EqvExpr() {
    ExprP l = XorExpr();
    while (IsKw(kEqv)) { ++i_; l = Bin(ops::Bin::Eqv, std::move(l), XorExpr()); }
    return l;
  }
  ExprP XorExpr() {
    ExprP l = OrExpr();
    while (IsKw(kXor)) { ++i_; l = Bin(ops::Bin::Xor, std::move(l), OrExpr()); }
    return l;
  }
  ExprP OrExpr() {
    ExprP l = AndExpr();
    while (IsKw(kOr)) { ++i_; l = Bin(ops::Bin::Or, std::move(l), AndExpr()); }
    return l;
  }
  ExprP AndExpr() {
    ExprP l = NotExpr();
    while (IsKw(kAnd)) { ++i_; l = Bin(ops::Bin::And, std::move(l), NotExpr()); }
    return l;
  }
  // Binds more weakly than a comparison, so "Not a = b" means Not (a = b). It calls itself for the
  // operand, so Not can be repeated.
  ExprP NotExpr() {
    if (IsKw(kNot)) {
      Nest g(this);
      Pos p = Cur().pos;
      ++i_;
      return Un(1, NotExpr(), p);
    }
    return CmpExpr();
  }
  // Comparisons chain from the left: "a = b = c" compares the result of a = b with c. An operator
  // of another kind, such as ")" or ",", ends the expression and is left for the caller.
  ExprP CmpExpr() {
    ExprP l = ConcatExpr();
    for (;;) {
      ops::Bin op;
      if (IsKw(kIs)) op = ops::Bin::Is;
      else if (Cur().t != T::Op) break;
      else {
        switch (Cur().op) {
          case '=': op = ops::Bin::Eq; break;
          case 'N': op = ops::Bin::Ne; break;
          case '<': op = ops::Bin::Lt; break;
          case '>': op = ops::Bin::Gt; break;
          case 'L': op = ops::Bin::Le; break;
          case 'G': op = ops::Bin::Ge; break;
          default: return l;
        }
      }
      ++i_;
      l = Bin(op, std::move(l), ConcatExpr());
    }
    return l;
  }
  ExprP ConcatExpr() {
    ExprP l = AddExpr();
    while (IsOp('&')) { ++i_; l = Bin(ops::Bin::Concat, std::move(l), AddExpr()); }
    return l;
  }
  ExprP AddExpr() {
    ExprP l = ModExpr();
    while (IsOp('+') || IsOp('-')) {
      ops::Bin op = IsOp('+') ? ops::Bin::Add : ops::Bin::Sub;
      ++i_;
      l = Bin(op, std::move(l), ModExpr());
    }
    return l;
  }
  ExprP ModExpr() {
    ExprP l = IntDivExpr();
    while (IsKw(kMod)) { ++i_; l = Bin(ops::Bin::Mod, std::move(l), IntDivExpr()); }
    return l;
  }
  ExprP IntDivExpr() {
    ExprP l = MulExpr();
    while (IsOp('\\')) { ++i_; l = Bin(ops::Bin::IntDiv, std::move(l), MulExpr()); }
    return l;
  }
  ExprP MulExpr() {
    ExprP l = NegExpr();
    while (IsOp('*') || IsOp('/')) {
      ops::Bin op = IsOp('*') ? ops::Bin::Mul : ops::Bin::Div;
      ++i_;
      l = Bin(op, std::move(l), NegExpr());
    }
    return l;
  }
  // The sign is weaker than "^", so "-2 ^ 2" negates 2 ^ 2 and gives -4. A plus sign leaves no
  // node; its operand is returned as it is.
  ExprP NegExpr() {
    if (IsOp('-') || IsOp('+')) {
      Nest g(this);
      bool neg = IsOp('-');
      Pos p = Cur().pos;
      ++i_;
      ExprP a = NegExpr();
      return neg ? Un(0, std::move(a), p) : std::move(a);
    }
    return PowExpr();
  }
  // Powers group from the left: "2 ^ 3 ^ 2" is 8 ^ 2, which is 64.
  ExprP PowExpr() {
    ExprP l = Primary();
    while (IsOp('^')) { ++i_; l = Bin(ops::Bin::Pow, std::move(l), PowOperand()); }
    return l;
  }
  // Lets the right side of "^" carry a sign, as in "2 ^ -1", which Primary alone would refuse. It
  // stops before a further "^", so the loop in PowExpr keeps its grouping from the left.
  ExprP PowOperand() {
    if (IsOp('-') || IsOp('+')) {
      Nest g(this);
      bool neg = IsOp('-');
      Pos p = Cur().pos;
      ++i_;
      ExprP a = PowOperand();
      return neg ? Un(0, std::move(a), p) : std::move(a);
    }
    return Primary();
  }
  ExprP Primary() {
    // This reference stays valid after i_ moves on, because the token vector does not change
    // during parsing. The cases below still read t.pos and t.val after stepping.
    const Tok& t = Cur();
    switch (t.t) {
      case T::Num: case T::Str: { ++i_; return Lit(t.val, t.pos); }
      case T::Kw:
        switch (t.kw) {
          case kTrue: ++i_; return Lit(Variant::Bool(true), t.pos);
          case kFalse: ++i_; return Lit(Variant::Bool(false), t.pos);
          case kEmpty: ++i_; return Lit(Variant(), t.pos);
          case kNull: ++i_; return Lit(Variant::Null(), t.pos);
          case kNothing: { ++i_; auto e = Lit(Variant::Nothing(), t.pos); e->literal = false; return e; }
          case kNew: {
            ++i_;
            auto e = Node(EK::New, t.pos);
            e->name = Name();
            return e;
          }
          case kMe: Fail(1037);
          default: Fail(1023);
        }
      case T::Op:
        if (t.op == '(') {
          ++i_;
          ExprP e = Expression();
          ExpectOp(')', 1006);
          // Marks that the source had parentheses. SimpleStatement sets the same flag for "Foo
          // (x)", where the parentheses enclose the argument rather than an argument list.
          e->paren = true;
          e->literal = e->literal && e->k == EK::Lit;
          return e;
        }
        if (t.op == '.') return Chain(-1, nullptr);
        Fail(1023);
      case T::Ident:
        return Chain(-1, nullptr);
      default:
        Fail(1023);
    }
  }
  // name, .member, (args) sequences. Stops before token stopAt; reports
  // in lastParen the "(" of a final argument list.
  ExprP Chain(size_t stopAt, size_t* lastParen) {
    ExprP e;
    const Tok& t = Cur();
    if (t.t == T::Ident) {
      e = Node(EK::Ident, t.pos);
      e->name = t.text;
      ++i_;
    } else if (t.t == T::Op && t.op == '.') {
      // A leading dot needs an open With in the same procedure or script body, since ProcDef
      // resets the depth to zero.
      if (withDepth_ == 0) Fail(1002);
      ++i_;
      auto w = Node(EK::With, t.pos);
      // Refers to the innermost With. Slots count from zero, so with two blocks open the inner one
      // is slot 1, matching the flags that its With statement was given.
      w->slot = withDepth_ - 1;
      e = Node(EK::Member, t.pos);
      e->name = MemberName();
      e->a = std::move(w);
    } else {
      Fail(1024);
    }
    if (lastParen) *lastParen = SIZE_MAX;
    for (;;) {
      if (i_ == stopAt) break;
      if (IsOp('(')) {
        size_t at = i_;
        if (e->hasArgs) {
          // a(1)(2): apply the arguments to the value
          auto m = Node(EK::Member, Cur().pos);
          m->depth = e->depth + 1;
          m->a = std::move(e);
          e = std::move(m);
        }
        ++i_;
        ArgList(e->args);
        e->hasArgs = true;
        if (lastParen) *lastParen = at;
        continue;
      }
      // With a space in front, the dot is not part of this chain. Inside a With, "Foo .Bar" has to
      // leave ".Bar" to become the first argument of Foo.
      if (IsOp('.') && !Cur().spaceBefore) {
        ++i_;
        auto m = Node(EK::Member, e->pos);
        m->name = MemberName();
        m->depth = e->depth + 1;
        if (m->depth > kMaxExprDepth) Fail(28);
        m->a = std::move(e);
        e = std::move(m);
        // The parenthesis seen earlier no longer ends the chain: "a(1).b" reports none, whereas
        // "a.b(1)" reports its own.
        if (lastParen) *lastParen = SIZE_MAX;
        continue;
      }
      break;
    }
    for (auto& a : e->args) e->depth = std::max(e->depth, a->depth + 1);
    if (e->depth > kMaxExprDepth) Fail(28);
    return e;
  }
  // After "(": arguments up to ")".
  void ArgList(std::vector<ExprP>& out) {
    Nest g(this);
    if (IsOp(')')) { ++i_; return; }
    for (;;) {
      if (IsOp(',') || IsOp(')')) out.push_back(Node(EK::Missing, Cur().pos));
      else out.push_back(Expression());
      if (IsOp(',')) { ++i_; continue; }
      ExpectOp(')', 1006);
      return;
    }
  }
  // Arguments of a call statement without parentheses.
  void BareArgs(std::vector<ExprP>& out) {
    for (;;) {
      if (IsOp(',')) out.push_back(Node(EK::Missing, Cur().pos));
      else if (AtEos()) { out.push_back(Node(EK::Missing, Cur().pos)); return; }
      else out.push_back(Expression());
      if (IsOp(',')) { ++i_; continue; }
      return;
    }
  }

  // ---- statements ----
  struct Ctx {
    Proc* proc = nullptr;
    int forDepth = 0, doDepth = 0;
  };

  // Adds a point to Statement(): procedures and Option are accepted at this level only. Private or
  // Public before Sub or Function is read and dropped, while before anything else it works as Dim.
  void TopStatement() {
    Pos p = Cur().pos;
    bool vis = IsKw(kPrivate) || IsKw(kPublic);
    if (vis) {
      ++i_;
      if (!IsKw(kSub) && !IsKw(kFunction)) {
        auto s = std::make_unique<Stmt>();
        s->k = SK::Dim;
        s->pos = p;
        Ctx ctx;
        DimList(*s, ctx);
        ExpectEos();
        unit_->code.push_back(std::move(s));
        return;
      }
    }
    if (IsKw(kSub) || IsKw(kFunction)) { ProcDef(); return; }
    if (IsKw(kOption)) {
      ++i_;
      if (!IsWord("explicit")) Fail(1002);
      ++i_;
      explicit_ = true;
      ExpectEos();
      return;
    }
    if (IsKw(kClass)) Fail(1002);
    Ctx ctx;
    auto s = Statement(ctx, 1024);
    if (s) unit_->code.push_back(std::move(s));
  }

  // Parses a procedure and puts it aside in procDecls_; its names are resolved after the whole
  // text has been read. Parameters take local slots in order, before the variables declared in the
  // body.
  void ProcDef() {
    bool isFn = IsKw(kFunction);
    Pos p = Cur().pos;
    ++i_;
    auto proc = std::make_unique<Proc>();
    proc->isFunction = isFn;
    proc->pos = p;
    proc->name = Name();
    QString low = proc->name.toLower();
    if (IsOp('(')) {
      ++i_;
      if (!IsOp(')')) {
        for (;;) {
          // A parameter is by reference unless ByVal says otherwise.
          bool byRef = true;
          if (IsKw(kByVal)) { byRef = false; ++i_; }
          else if (IsKw(kByRef)) ++i_;
          Pos pp = Cur().pos;
          QString pn = Name();
          // Empty parentheses after a parameter name are accepted and leave no trace in the tree.
          if (IsOp('(')) { ++i_; ExpectOp(')', 1006); }
          QString pl = pn.toLower();
          if (proc->localNames.contains(pl)) throw CompileError{1041, pp};
          proc->localNames.insert(pl, proc->nlocals++);
          proc->byRef.push_back(byRef);
          ++proc->nparams;
          if (IsOp(',')) { ++i_; continue; }
          break;
        }
      }
      ExpectOp(')', 1006);
    }
    ExpectEos();
    Ctx ctx;
    ctx.proc = proc.get();
    int savedWith = withDepth_;
    // With slots are numbered afresh for each procedure, and maxWith_ records the deepest nesting,
    // which becomes proc->maxWith.
    withDepth_ = 0;
    maxWith_ = 0;
    proc->body = BlockUntil(ctx, {kEnd}, 1014);
    proc->maxWith = maxWith_;
    maxWith_ = 0;
    withDepth_ = savedWith;
    // BlockUntil returned with End as the current token, since that is the only ender it was
    // given, so it can be skipped unchecked. The word after it must match the kind of procedure.
    ++i_;  // End
    if (isFn) ExpectKw(kFunction, 1015);
    else ExpectKw(kSub, 1016);
    ExpectEos();
    // Copied at the end of the procedure, so it holds the setting read up to this point in the
    // text.
    proc->explicitOpt = explicit_;
    procDecls_.push_back({std::move(proc), p});
  }

  // Statements until one of the enders (not consumed) starts a statement.
  Block BlockUntil(Ctx& ctx, std::initializer_list<Kw> enders, int32_t errEof) {
    Nest g(this);
    Block b;
    for (;;) {
      SkipSeps();
      if (Cur().t == T::Eof) Fail(errEof);
      if (Cur().t == T::Kw) {
        for (Kw k : enders)
          if (Cur().kw == k) return b;
      }
      auto s = Statement(ctx, errEof);
      if (s) b.push_back(std::move(s));
    }
  }

  // One statement and its end.
  std::unique_ptr<Stmt> Statement(Ctx& ctx, int32_t errStray) {
    auto s = std::make_unique<Stmt>();
    s->pos = Cur().pos;
    const Tok& t = Cur();
    if (t.t == T::Kw) {
      switch (t.kw) {
        case kDim:
          ++i_;
          s->k = SK::Dim;
          DimList(*s, ctx);
          break;
        case kPrivate: case kPublic:
          if (ctx.proc) Fail(1024);
          ++i_;
          s->k = SK::Dim;
          DimList(*s, ctx);
          break;
        // The values go into the constant tables while parsing, so nothing is left to do at run
        // time and the statement is a Nop.
        case kConst: ++i_; ConstList(ctx); s->k = SK::Nop; break;
        case kReDim: ReDim(*s); break;
        case kErase: {
          ++i_;
          s->k = SK::Erase;
          for (;;) {
            DimItem d;
            d.target = VarRef();
            // Marks the name as one that is written to. ResolveIdent then treats it as a variable,
            // never as a call to a missing procedure.
            d.target->assignTarget = true;
            s->dims.push_back(std::move(d));
            if (IsOp(',')) { ++i_; continue; }
            break;
          }
          break;
        }
        case kSet: {
          ++i_;
          s->k = SK::Set;
          s->lhs = Chain(SIZE_MAX, nullptr);
          s->lhs->assignTarget = true;
          ExpectOp('=', 1011);
          s->rhs = Expression();
          break;
        }
        case kCall: {
          ++i_;
          s->k = SK::Call;
          s->lhs = Chain(SIZE_MAX, nullptr);
          s->lhs->assignTarget = false;
          s->flags = 1;
          break;
        }
        // Returns directly, because IfStmt checks its own end: a single-line If may stop at an
        // Else that belongs to an outer one.
        case kIf: return IfStmt(ctx, std::move(s));
        case kSelect: SelectStmt(ctx, *s); break;
        case kFor: ForStmt(ctx, *s); break;
        case kDo: DoStmt(ctx, *s); break;
        case kWhile: {
          ++i_;
          s->k = SK::While;
          s->rhs = Expression();
          ExpectEos();
          s->body = BlockUntil(ctx, {kWend}, 1018);
          s->endPos = Cur().pos;
          ++i_;
          break;
        }
        case kWith: {
          ++i_;
          s->k = SK::With;
          s->rhs = Expression();
          ExpectEos();
          // The slot is taken before the depth goes up: the outer block gets 0 and a nested one 1.
          // The object expression has already been parsed by then, so a leading dot in it refers
          // to the enclosing With.
          s->flags = withDepth_;
          ++withDepth_;
          maxWith_ = std::max(maxWith_, withDepth_);
          if (!ctx.proc) unit_->maxWith = std::max(unit_->maxWith, withDepth_);
          s->body = BlockUntil(ctx, {kEnd}, 1014);
          --withDepth_;
          ++i_;
          ExpectKw(kWith, 1029);
          break;
        }
        case kExit: {
          ++i_;
          // flags says what to leave: 1 for For, 2 for Do, 3 for the procedure. While loops have
          // no Exit form, so any other word is error 1039, as is an Exit with nothing of its kind
          // around it.
          s->k = SK::Exit;
          const CompileError bad{1039, s->pos};
          if (IsKw(kFor)) { if (!ctx.forDepth) throw bad; s->flags = 1; }
          else if (IsKw(kDo)) { if (!ctx.doDepth) throw bad; s->flags = 2; }
          else if (IsKw(kSub)) { if (!ctx.proc || ctx.proc->isFunction) throw bad; s->flags = 3; }
          else if (IsKw(kFunction)) { if (!ctx.proc || !ctx.proc->isFunction) throw bad; s->flags = 3; }
          else throw bad;
          ++i_;
          break;
        }
        case kOn: {
          ++i_;
          ExpectKw(kError, 1002);
          if (IsKw(kResume)) {
            ++i_;
            ExpectKw(kNext, 1002);
            s->k = SK::OnErrorResume;
          } else if (IsKw(kGoto)) {
            ++i_;
            // GoTo takes no label or line here, just the number 0.
            if (Cur().t != T::Num || !Cur().val.IsIntegral() || Cur().val.IntegralVal() != 0) Fail(1002);
            ++i_;
            s->k = SK::OnErrorGoto0;
          } else {
            Fail(1002);
          }
          break;
        }
        case kSub: case kFunction: case kClass: case kOption:
          Fail(1024);
        case kNext:
          Fail(errStray == 1024 ? 1055 : errStray);
        case kLoop:
          Fail(errStray == 1024 ? 1038 : errStray);
        case kEnd: case kWend: case kElse: case kElseIf: case kCase:
          Fail(errStray);
        default:
          Fail(1024);
      }
      ExpectEos();
      return s;
    }
    // "Stop" is a statement only when it stands alone, and it does nothing. With anything else
    // after it, as in "stop = 1", it is an ordinary name.
    if (t.t == T::Ident && t.text.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0 &&
        (Peek().t == T::NL || Peek().t == T::Colon || Peek().t == T::Eof)) {
      ++i_;
      s->k = SK::Nop;
      return s;
    }
    SimpleStatement(*s);
    ExpectEos();
    return s;
  }

  ExprP VarRef() {
    Pos p = Cur().pos;
    auto e = Node(EK::Ident, p);
    e->name = Name();
    return e;
  }

  // A plain name is just declared. A name with parentheses also gets an item in dims, so the array
  // can be set up when the statement runs; "a()" gives an item without bounds.
  void DimList(Stmt& s, Ctx& ctx) {
    for (;;) {
      Pos p = Cur().pos;
      QString n = Name();
      Declare(n, p, ctx);
      if (IsOp('(')) {
        ++i_;
        DimItem d;
        d.target = Node(EK::Ident, p);
        d.target->name = n;
        d.target->assignTarget = true;
        if (!IsOp(')')) {
          for (;;) {
            d.bounds.push_back(Expression());
            if (IsOp(',')) { ++i_; continue; }
            break;
          }
        }
        ExpectOp(')', 1006);
        s.dims.push_back(std::move(d));
      }
      if (IsOp(',')) { ++i_; continue; }
      break;
    }
  }

  // Names are lowered because they are case-insensitive. A local gets its slot at once, while a
  // script-level name waits for Resolve(), so a text that fails to parse leaves the session
  // untouched.
  void Declare(const QString& n, Pos p, Ctx& ctx) {
    QString low = n.toLower();
    if (ctx.proc) {
      if (ctx.proc->localNames.contains(low) || ctx.proc->consts.contains(low)) throw CompileError{1041, p};
      ctx.proc->localNames.insert(low, ctx.proc->nlocals++);
    } else {
      if (topDecl_.contains(low) || topConsts_.contains(low)) throw CompileError{1041, p};
      topDecl_.insert(low, p);
      topOrder_.push_back(low);
    }
  }

  void ConstList(Ctx& ctx) {
    for (;;) {
      Pos p = Cur().pos;
      QString n = Name();
      ExpectOp('=', 1011);
      ExprP e = Expression();
      // Folded before the name is entered, so a constant cannot refer to itself, but it can use
      // earlier ones in the same list: "Const A = 2, B = A * 3" makes B 6.
      Variant v = Fold(*e, ctx);
      QString low = n.toLower();
      if (ctx.proc) {
        if (ctx.proc->localNames.contains(low) || ctx.proc->consts.contains(low)) throw CompileError{1041, p};
        ctx.proc->consts.insert(low, v);
      } else {
        if (topDecl_.contains(low) || topConsts_.contains(low)) throw CompileError{1041, p};
        topConsts_.insert(low, v);
        topConstPos_.insert(low, p);
      }
      if (IsOp(',')) { ++i_; continue; }
      break;
    }
  }

  // A constant expression's value.
  Variant Fold(const Expr& e, Ctx& ctx) {
    switch (e.k) {
      case EK::Lit: return e.val;
      case EK::Ident: {
        if (e.hasArgs) break;
        QString low = e.name.toLower();
        if (ctx.proc && ctx.proc->consts.contains(low)) return ctx.proc->consts.value(low);
        if (topConsts_.contains(low)) return topConsts_.value(low);
        auto it = S_.names.find(low);
        if (it != S_.names.end() && it->kind == GlobalName::Const) return it->constVal;
        Variant v;
        if (FindConstant(low, v)) return v;
        break;
      }
      case EK::Unary:
        try {
          return e.uop == 0 ? ops::Neg(Fold(*e.a, ctx)) : ops::Not(Fold(*e.a, ctx));
        } catch (const ScriptException&) {
          break;
        }
      case EK::Binary:
        try {
          Variant a = Fold(*e.a, ctx), b = Fold(*e.b, ctx);
          switch (e.op) {
            case ops::Bin::Concat: return ops::Concat(a, b);
            case ops::Bin::And: case ops::Bin::Or: case ops::Bin::Xor: case ops::Bin::Eqv: case ops::Bin::Imp:
              return ops::Logic(e.op, a, b);
            case ops::Bin::Eq: case ops::Bin::Ne: case ops::Bin::Lt: case ops::Bin::Gt: case ops::Bin::Le:
            case ops::Bin::Ge:
              return ops::Compare(e.op, a, b, true, true);
            case ops::Bin::Is: break;
            default: return ops::Arith(e.op, a, b);
          }
        } catch (const ScriptException&) {
        }
        break;
      default: break;
    }
    throw CompileError{1045, e.pos};
  }

  // Needs at least one bound, unlike Dim, where empty parentheses are allowed. flags is 1 for
  // Preserve.
  void ReDim(Stmt& s) {
    ++i_;
    s.k = SK::ReDim;
    if (IsKw(kPreserve)) { s.flags = 1; ++i_; }
    for (;;) {
      DimItem d;
      d.target = VarRef();
      d.target->assignTarget = true;
      ExpectOp('(', 1005);
      for (;;) {
        d.bounds.push_back(Expression());
        if (IsOp(',')) { ++i_; continue; }
        break;
      }
      ExpectOp(')', 1006);
      s.dims.push_back(std::move(d));
      if (IsOp(',')) { ++i_; continue; }
      break;
    }
  }

  std::unique_ptr<Stmt> IfStmt(Ctx& ctx, std::unique_ptr<Stmt> s) {
    ++i_;
    s->k = SK::If;
    ExprP cond = Expression();
    ExpectKw(kThen, 1017);
    // A line end straight after Then selects the block form. The lexer has dropped comments, so
    // "Then" followed by a comment still counts as a block.
    if (Cur().t == T::NL || Cur().t == T::Eof) {
      Block b = BlockUntil(ctx, {kElseIf, kElse, kEnd}, 1014);
      s->conds.emplace_back(std::move(cond), std::move(b));
      for (;;) {
        if (IsKw(kElseIf)) {
          ++i_;
          ExprP c = Expression();
          ExpectKw(kThen, 1017);
          Block bb = BlockUntil(ctx, {kElseIf, kElse, kEnd}, 1014);
          s->conds.emplace_back(std::move(c), std::move(bb));
          continue;
        }
        if (IsKw(kElse)) {
          ++i_;
          s->elseBody = BlockUntil(ctx, {kEnd}, 1014);
        }
        break;
      }
      // The block parsed last stopped at ElseIf, Else or End. The loop has dealt with the first
      // two, so the current token is End.
      ++i_;  // End
      ExpectKw(kIf, 1012);
      ExpectEos();
      return s;
    }
    // single-line form: statements up to the end of the line
    ++lineIf_;
    Block b;
    LineStatements(ctx, b);
    s->conds.emplace_back(std::move(cond), std::move(b));
    if (IsKw(kElse)) {
      ++i_;
      LineStatements(ctx, s->elseBody);
    }
    // Lowered before the check, so an Else left over is accepted only if an outer single-line If
    // is open. In "If a Then If b Then x Else y Else z" the inner If takes the first Else and the
    // outer one the second.
    --lineIf_;
    if (Cur().t != T::NL && Cur().t != T::Eof && !(lineIf_ > 0 && IsKw(kElse))) Fail(1025);
    return s;
  }
  // Reads statements separated by colons and stops, without consuming, at the line end or an Else.
  // A closing word such as End is error 1025 here, since the single-line form has none.
  void LineStatements(Ctx& ctx, Block& b) {
    Nest g(this);
    for (;;) {
      if (Cur().t == T::NL || Cur().t == T::Eof || IsKw(kElse)) return;
      if (Cur().t == T::Colon) { ++i_; continue; }
      if (IsKw(kIf)) {
        // a nested single-line If ends this line as well
        auto s = std::make_unique<Stmt>();
        s->pos = Cur().pos;
        b.push_back(IfStmt(ctx, std::move(s)));
        continue;
      }
      auto s = Statement(ctx, 1025);
      if (s) b.push_back(std::move(s));
    }
  }

  // A clause without items is Case Else. Items have three forms: a single value, a range "a To b"
  // (kind 1) and a comparison "Is > a" (kind 2). "Case 1 To 5, Is > 10, 20" holds one of each.
  void SelectStmt(Ctx& ctx, Stmt& s) {
    ++i_;
    ExpectKw(kCase, 1021);
    s.k = SK::Select;
    s.rhs = Expression();
    ExpectEos();
    SkipSeps();
    while (IsKw(kCase)) {
      CaseClause c;
      c.pos = Cur().pos;
      ++i_;
      if (IsKw(kElse)) {
        ++i_;
      } else {
        for (;;) {
          CaseItem it;
          if (IsKw(kIs)) {
            ++i_;
            if (Cur().t != T::Op) Fail(1002);
            switch (Cur().op) {
              case '=': it.op = ops::Bin::Eq; break;
              case 'N': it.op = ops::Bin::Ne; break;
              case '<': it.op = ops::Bin::Lt; break;
              case '>': it.op = ops::Bin::Gt; break;
              case 'L': it.op = ops::Bin::Le; break;
              case 'G': it.op = ops::Bin::Ge; break;
              default: Fail(1002);
            }
            ++i_;
            it.kind = 2;
            it.a = Expression();
          } else {
            it.a = Expression();
            if (IsKw(kTo)) {
              ++i_;
              it.kind = 1;
              it.b = Expression();
            }
          }
          c.items.push_back(std::move(it));
          if (IsOp(',')) { ++i_; continue; }
          break;
        }
      }
      if (Cur().t == T::Colon) ++i_;
      c.body = BlockUntil(ctx, {kCase, kEnd}, 1014);
      // Has to be read before the clause is moved into the statement. Case Else must come last, so
      // another Case after it is an error.
      bool isElse = c.items.empty();
      s.cases.push_back(std::move(c));
      if (isElse && IsKw(kCase)) Fail(1014);
    }
    if (!IsKw(kEnd)) Fail(Cur().t == T::Eof ? 1014 : 1021);
    ++i_;
    ExpectKw(kSelect, 1022);
  }

  // Handles both For and For Each, and both raise forDepth, so Exit For is valid in either. The
  // loop variable is a plain name, not a member or an array element.
  void ForStmt(Ctx& ctx, Stmt& s) {
    ++i_;
    if (IsKw(kEach)) {
      ++i_;
      s.k = SK::ForEach;
      s.lhs = VarRef();
      s.lhs->assignTarget = true;
      ExpectKw(kIn, 1046);
      s.rhs = Expression();
    } else {
      s.k = SK::For;
      s.lhs = VarRef();
      s.lhs->assignTarget = true;
      ExpectOp('=', 1011);
      s.rhs = Expression();
      ExpectKw(kTo, 1013);
      s.e2 = Expression();
      if (IsKw(kStep)) {
        ++i_;
        s.e3 = Expression();
      }
    }
    ExpectEos();
    ++ctx.forDepth;
    s.body = BlockUntil(ctx, {kNext}, 1020);
    --ctx.forDepth;
    s.endPos = Cur().pos;
    ++i_;
    // The name after Next is optional, but if given it must be the variable of this loop, compared
    // without regard to case.
    if (Cur().t == T::Ident) {
      if (Cur().text.compare(s.lhs->name, Qt::CaseInsensitive) != 0) Fail(1002);
      ++i_;
    }
  }

  // flags says where the condition stands and its sense: 0 none, 1 While and 2 Until at the top, 3
  // While and 4 Until at the bottom. A condition at both ends is error 1025, because there is room
  // for one only.
  void DoStmt(Ctx& ctx, Stmt& s) {
    ++i_;
    s.k = SK::Do;
    if (IsKw(kWhile) || IsKw(kUntil)) {
      s.flags = IsKw(kWhile) ? 1 : 2;
      ++i_;
      s.rhs = Expression();
    }
    ExpectEos();
    ++ctx.doDepth;
    s.body = BlockUntil(ctx, {kLoop}, 1019);
    --ctx.doDepth;
    s.endPos = Cur().pos;
    ++i_;
    if (IsKw(kWhile) || IsKw(kUntil)) {
      if (s.flags) Fail(1025);
      s.flags = IsKw(kWhile) ? 3 : 4;
      ++i_;
      s.rhs = Expression();
    }
  }

  // Tells an assignment from a call. The chain stops before "=", so the first "=" after it assigns
  // and later ones compare: "a = b = c" stores the result of b = c.
  void SimpleStatement(Stmt& s) {
    if (Cur().t != T::Ident && !IsOp('.')) Fail(1024);
    size_t start = i_;
    size_t lastParen = SIZE_MAX;
    ExprP lhs = Chain(SIZE_MAX, &lastParen);
    if (IsOp('=')) {
      ++i_;
      s.k = SK::Assign;
      lhs->assignTarget = true;
      s.lhs = std::move(lhs);
      s.rhs = Expression();
      return;
    }
    s.k = SK::Call;
    if (AtEos()) {
      if (lastParen != SIZE_MAX) {
        // "Foo (a, b)" without Call is refused. A single "Foo (a)" is allowed, and its parentheses
        // are taken as part of the argument.
        if (lhs->args.size() >= 2) throw CompileError{1044, t_[lastParen].pos};
        if (lhs->args.size() == 1) lhs->args[0]->paren = true;
      }
      s.lhs = std::move(lhs);
      return;
    }
    if (lastParen != SIZE_MAX) {
      // "Name (a) + 1, b": the parenthesis opens the first argument
      i_ = start;
      // The first pass took "(a)" as an argument list. Parsing again from the start, but stopping
      // before that parenthesis, yields the bare callee, and BareArgs then reads the arguments
      // from the parenthesis on.
      lhs = Chain(lastParen, nullptr);
      i_ = lastParen;
    }
    // Arguments still present after the second pass mean the callee already had a list, as in
    // "a(1)(2) 3".
    if (lhs->hasArgs) Fail(1025);
    BareArgs(lhs->args);
    lhs->hasArgs = true;
    s.lhs = std::move(lhs);
  }

  // ---- resolution ----
  struct Scope {
    Proc* proc = nullptr;
    bool explicitOpt = false;
    QSet<QString> bare;  // names read or written without arguments
  };

  // Enters the new names into the session and then replaces names in the tree. All declarations go
  // in first, so the order of definitions in the text does not matter. Script-level code is
  // resolved before the procedures.
  void Resolve() {
    // new global names: conflicts first, so a failed text changes nothing
    QSet<QString> fresh;
    // fresh catches a name used twice within this text, across variables, constants and
    // procedures. Against the session, an existing variable is no conflict, but an object,
    // constant or procedure is.
    auto clash = [&](const QString& low, Pos p) {
      if (fresh.contains(low)) throw CompileError{1041, p};
      auto it = S_.names.find(low);
      if (it != S_.names.end() && (it->kind == GlobalName::Object || it->kind == GlobalName::Const ||
                                   it->kind == GlobalName::ProcName))
        throw CompileError{1041, p};
      fresh.insert(low);
    };
    for (const QString& low : topOrder_) clash(low, topDecl_.value(low));
    for (auto it = topConsts_.begin(); it != topConsts_.end(); ++it) clash(it.key(), topConstPos_.value(it.key()));
    for (auto& d : procDecls_) clash(d.proc->name.toLower(), d.pos);

    for (const QString& low : topOrder_) {
      auto it = S_.names.find(low);
      // Declaring an existing variable again keeps its entry and storage, so code compiled earlier
      // goes on using the same variable.
      if (it != S_.names.end() && it->kind == GlobalName::Var) continue;
      GlobalName g;
      g.kind = GlobalName::Var;
      S_.globals.emplace_back();
      // This address is stored in the name table and in tree nodes, so globals has to be a
      // container whose elements stay put when it grows.
      g.var = &S_.globals.back();
      S_.names.insert(low, g);
    }
    for (auto it = topConsts_.begin(); it != topConsts_.end(); ++it) {
      GlobalName g;
      g.kind = GlobalName::Const;
      g.constVal = it.value();
      S_.names.insert(it.key(), g);
    }
    for (auto& d : procDecls_) {
      GlobalName g;
      g.kind = GlobalName::ProcName;
      g.proc = d.proc.get();
      S_.names.insert(d.proc->name.toLower(), g);
    }
    Scope top;
    top.explicitOpt = explicit_;
    CollectBlock(unit_->code, top);
    ResolveBlock(unit_->code, top);
    for (auto& d : procDecls_) {
      Scope sc;
      sc.proc = d.proc.get();
      sc.explicitOpt = d.proc->explicitOpt;
      CollectBlock(sc.proc->body, sc);
      ResolveBlock(sc.proc->body, sc);
      // Moving the unique_ptr does not move the Proc, so the pointers already stored in the
      // session and in call nodes stay valid for as long as the unit keeps the procedure.
      unit_->procs.push_back(std::move(d.proc));
    }
  }

  // Pass 1: names used as plain variables in a scope.
  void CollectExpr(const Expr& e, Scope& sc, bool callee = false) {
    if (e.k == EK::Ident && !e.hasArgs && !callee) sc.bare.insert(e.name.toLower());
    if (e.a) CollectExpr(*e.a, sc);
    if (e.b) CollectExpr(*e.b, sc);
    for (auto& a : e.args) CollectExpr(*a, sc);
  }
  // Visits the whole scope before any name is resolved, so "x = a(1)" knows that a is a variable
  // even if its only plain use comes later. A child added to Stmt has to be visited here and in
  // ResolveBlock.
  void CollectBlock(const Block& b, Scope& sc) {
    for (auto& sp : b) {
      const Stmt& s = *sp;
      if (s.lhs) CollectExpr(*s.lhs, sc, s.k == SK::Call);
      if (s.rhs) CollectExpr(*s.rhs, sc);
      if (s.e2) CollectExpr(*s.e2, sc);
      if (s.e3) CollectExpr(*s.e3, sc);
      for (auto& d : s.dims) {
        sc.bare.insert(d.target->name.toLower());
        for (auto& x : d.bounds) CollectExpr(*x, sc);
      }
      for (auto& c : s.conds) {
        CollectExpr(*c.first, sc);
        CollectBlock(c.second, sc);
      }
      for (auto& c : s.cases) {
        for (auto& it : c.items) {
          if (it.a) CollectExpr(*it.a, sc);
          if (it.b) CollectExpr(*it.b, sc);
        }
        CollectBlock(c.body, sc);
      }
      CollectBlock(s.body, sc);
      CollectBlock(s.elseBody, sc);
    }
  }

  void ResolveBlock(Block& b, Scope& sc) {
    for (auto& sp : b) {
      Stmt& s = *sp;
      if (s.lhs) ResolveExpr(*s.lhs, sc, s.k == SK::Call);
      if (s.rhs) ResolveExpr(*s.rhs, sc);
      if (s.e2) ResolveExpr(*s.e2, sc);
      if (s.e3) ResolveExpr(*s.e3, sc);
      for (auto& d : s.dims) {
        ResolveExpr(*d.target, sc);
        for (auto& x : d.bounds) ResolveExpr(*x, sc);
      }
      for (auto& c : s.conds) {
        ResolveExpr(*c.first, sc);
        ResolveBlock(c.second, sc);
      }
      for (auto& c : s.cases) {
        for (auto& it : c.items) {
          if (it.a) ResolveExpr(*it.a, sc);
          if (it.b) ResolveExpr(*it.b, sc);
        }
        ResolveBlock(c.body, sc);
      }
      ResolveBlock(s.body, sc);
      ResolveBlock(s.elseBody, sc);
    }
  }

  void ResolveExpr(Expr& e, Scope& sc, bool callee = false) {
    if (e.a) ResolveExpr(*e.a, sc);
    if (e.b) ResolveExpr(*e.b, sc);
    for (auto& a : e.args) ResolveExpr(*a, sc);
    if (e.k == EK::Ident) ResolveIdent(e, sc, callee);
  }

  // The first match wins: the procedure's own name, its locals, its constants, session names,
  // built-in constants, built-in functions. Session names come before built-ins, so a script can
  // redefine a built-in name. What remains is a missing procedure or an undeclared variable.
  void ResolveIdent(Expr& e, Scope& sc, bool callee) {
    QString low = e.name.toLower();
    if (Proc* p = sc.proc) {
      // Slot 0 stands for the procedure's own name. In Function F, "F = 1" and "x = F" use that
      // slot, while "F(1)" on the right side, or F called as a statement, goes on to the lookups
      // below and can recurse.
      if (low == p->name.toLower() && (e.assignTarget || (!e.hasArgs && !callee && p->isFunction))) {
        e.k = EK::Local;
        e.slot = 0;
        return;
      }
      auto it = p->localNames.find(low);
      if (it != p->localNames.end()) { e.k = EK::Local; e.slot = it.value(); return; }
      auto c = p->consts.find(low);
      if (c != p->consts.end()) { ToLiteral(e, c.value()); return; }
    }
    auto g = S_.names.find(low);
    if (g != S_.names.end()) {
      // A variable that no Dim declared is not bound directly in a procedure; the link is made on
      // entry through lateNames.
      if (sc.proc && g->kind == GlobalName::Var && g->implicit) { LateLocal(e, low, *sc.proc); return; }
      switch (g->kind) {
        case GlobalName::Var: e.k = EK::Global; e.gvar = g->var; return;
        // The slot is not an index here but a mark that sets these names apart from ordinary
        // globals.
        case GlobalName::Object: e.k = EK::Global; e.gvar = g->var; e.slot = -2; return;  // read-only
        case GlobalName::Const: ToLiteral(e, g->constVal); return;
        case GlobalName::ProcName: e.k = EK::ProcCall; e.proc = g->proc; return;
      }
    }
    Variant cv;
    if (FindConstant(low, cv)) { ToLiteral(e, cv); return; }
    if (const BuiltinDef* bi = FindBuiltin(low)) { e.k = EK::Builtin; e.bi = bi; return; }
    if (!sc.bare.contains(low) && !e.assignTarget) {
      e.k = EK::ProcCall;  // never a variable here: a missing Sub or Function (35)
      e.proc = nullptr;
      return;
    }
    // Compilation still succeeds. The node is marked Undefined instead of throwing here, so the
    // rest of the script stays usable.
    if (sc.explicitOpt) { e.k = EK::Undefined; return; }
    if (sc.proc) {
      LateLocal(e, low, *sc.proc);
      return;
    }
    GlobalName ng;
    ng.kind = GlobalName::Var;
    // Tells later lookups that no Dim stands behind this variable, which makes procedures go
    // through LateLocal.
    ng.implicit = true;
    S_.globals.emplace_back();
    ng.var = &S_.globals.back();
    S_.unborn.insert(ng.var);
    S_.names.insert(low, ng);
    e.k = EK::Global;
    e.gvar = ng.var;
  }
  // A local slot that the procedure's entry binds to a script-level
  // variable of the same name when one exists by then.
  void LateLocal(Expr& e, const QString& low, Proc& p) {
    const int slot = p.nlocals++;
    p.localNames.insert(low, slot);
    p.lateNames.emplace_back(low, slot);
    e.k = EK::Local;
    e.slot = slot;
  }
  // Puts a constant's value in place of its name. With arguments, as in "C(1)", it builds the
  // shape Chain uses for "a(1)(2)": a Member without a name, holding the value and keeping the
  // arguments.
  void ToLiteral(Expr& e, const Variant& v) {
    if (e.hasArgs) {
      // a constant with arguments: apply them to the value (Type mismatch at run time)
      auto inner = std::make_unique<Expr>();
      inner->k = EK::Lit;
      inner->val = v;
      inner->pos = e.pos;
      e.k = EK::Member;
      e.name.clear();
      e.a = std::move(inner);
      return;
    }
    e.k = EK::Lit;
    e.val = v;
    e.literal = !v.IsObject();
  }

  // Not changed after construction, which is why methods may hold a reference to a token while i_
  // advances.
  std::vector<Tok> t_;
  size_t i_ = 0;
  Session& S_;
  std::unique_ptr<Unit> unit_;
  int nest_ = 0;
  // Number of single-line Ifs now open; above zero, Else counts as the end of a statement.
  int lineIf_ = 0;
  int withDepth_ = 0, maxWith_ = 0;
  bool explicit_ = false;
  QHash<QString, Pos> topDecl_;
  // A hash has no fixed order, so this keeps the order of declaration for creating the variables.
  std::vector<QString> topOrder_;
  QHash<QString, Variant> topConsts_;
  QHash<QString, Pos> topConstPos_;
  std::vector<ProcDecl> procDecls_;
};

}  // namespace

// Throws CompileError on bad text. On success it has also added the new names to the session, some
// of which point at procedures owned by the returned unit, so the unit must be kept while the
// session can still call them.
std::unique_ptr<Unit> Compile(const QString& code, Session& s) {
  Lexer lx(code);
  std::vector<Tok> toks = lx.Run();
  Parser p(std::move(toks), s);
  return p.Run();
}

}  // namespace vbs
