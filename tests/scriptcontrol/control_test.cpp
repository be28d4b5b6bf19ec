// The control as the script host uses it: named objects called by member
// name, the Error object, Run, the time-out question, Reset and teardown
// from inside callbacks, MsgBox/InputBox through the dialog service.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

#include "platform/Dialogs.h"
#include "scriptcontrol/ScriptControl.h"

namespace {

using vbs::ScriptControl;
using vbs::SimpleDispatch;
using vbs::Variant;
using Arg = SimpleDispatch::Arg;

// Gives type number and text together, so "EN" passed as a string is recorded as "8:EN" and a Long
// 100 as "3:100". The expectations below therefore check the converted type as well as the value.
// Null has no such pair and is answered first.
QString Show(const Variant& v) {
  if (v.IsNull()) return "<Null>";
  return QString("%1:%2").arg(v.Type()).arg(v.ToString());
}

// A stand-in for the program's automation object: records every call.
std::shared_ptr<SimpleDispatch> MakeMc(QStringList& calls, std::function<void()> onStop = {}) {
  // The handlers keep a reference to the caller's list, not a copy of it, so calls must outlive
  // the returned object. onStop is copied into the object and may be empty.
  auto mc = std::make_shared<SimpleDispatch>("Zorvan4.VexcomClass", "IVexcomClass");
  // Each handler below holds its own copy of rec, but all copies append to the same list, which
  // keeps the calls in the order they were made.
  auto rec = [&calls](const QString& name, std::vector<Variant>& a) {
    QStringList parts;
    for (auto& v : a) parts << Show(v);
    calls << name + "(" + parts.join(',') + ")";
  };
  // The Arg list is what the control converts to before the handler runs: a script passing 5 to a
  // BStr parameter is seen here as "8:5".
  mc->Add("SendCommand", {Arg::BStr}, [rec](auto& a) { rec("SendCommand", a); return Variant(); });
  mc->Add("WaitAnswer", {Arg::I4, Arg::I4}, [rec](auto& a) { rec("WaitAnswer", a); return Variant::Str("ans"); });
  mc->Add("WriteToHistory", {Arg::BStr}, [rec](auto& a) { rec("WriteToHistory", a); return Variant(); });
  mc->Add("OpenCom", {}, [rec](auto& a) { rec("OpenCom", a); return Variant::Long(1); });
  mc->Add("BinVal1", {}, [rec](auto& a) { rec("BinVal1", a); return Variant::Long(7); });
  mc->Add("UpdateWindows", {}, [rec](auto& a) { rec("UpdateWindows", a); return Variant(); });
  // The return type must be spelled out: a body that only throws would be deduced as void.
  mc->Add("Fail", {}, [](auto&) -> Variant { throw std::runtime_error("Verbindung verloren"); });
  // Stop is not recorded, so a test can call it and still expect an empty call list.
  mc->Add("Stop", {}, [onStop](auto&) {
    // Calling an empty std::function throws std::bad_function_call, and that would reach the
    // script as a host error.
    if (onStop) onStop();
    return Variant();
  });
  return mc;
}

class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    // stopAction is looked up when Stop is called, not here, so a test can set it after SetUp.
    mc = MakeMc(calls, [this] { if (stopAction) stopAction(); });
    sc = std::make_unique<ScriptControl>();
    sc->OnError = [this] { errorsSeen << sc->Error().Number; };
    ASSERT_TRUE(sc->AddObject("MC", mc));
  }
  bool Load(const QString& code) { return sc->AddCode(code); }
  bool RunMain() { return sc->Run("Main", {}); }

  // Declared ahead of mc and sc and so destroyed after them, because the handlers refer to it.
  QStringList calls;
  std::shared_ptr<SimpleDispatch> mc;
  std::unique_ptr<ScriptControl> sc;
  QList<int32_t> errorsSeen;
  std::function<void()> stopAction;
};

// Covers the ways a script may write a call: with and without parentheses, with Call, as an
// expression, without arguments, and in another letter case.
TEST_F(Control, CallSyntaxOnTheNamedObject) {
  ASSERT_TRUE(Load(
      "Sub Main\n"
      "  MC.SendCommand \"EN\"\n"
      "  MC.SendCommand(\"V100\")\n"
      "  Call MC.SendCommand(\"X\" & 1)\n"
      "  r = MC.WaitAnswer(100, 0)\n"
      "  MC.WriteToHistory r\n"
      "  n = MC.OpenCom\n"
      "  MC.WriteToHistory TypeName(MC.BinVal1) & n\n"
      "  MC.SendCommand 5\n"
      "  MC.WaitAnswer \"12\", True\n"
      "  MC.WaitAnswer 2.5, 3.5\n"
      "  mc.updatewindows\n"
      "End Sub\n"));
  ASSERT_TRUE(RunMain()) << sc->Error().Number;
  // Arguments arrive in the declared type: "12" becomes the Long 12 and True becomes -1. Halves
  // round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. "Long1" is TypeName of BinVal1
  // joined with the 1 that OpenCom returned.
  EXPECT_EQ(calls.join(' ').toStdString(),
            "SendCommand(8:EN) SendCommand(8:V100) SendCommand(8:X1) WaitAnswer(3:100,3:0) WriteToHistory(8:ans) "
            "OpenCom() BinVal1() WriteToHistory(8:Long1) SendCommand(8:5) WaitAnswer(3:12,3:-1) "
            "WaitAnswer(3:2,3:4) UpdateWindows()");
}

struct ErrCase {
  const char* name;
  const char* statement;
  int32_t number;
};

// Runs one failing statement per case. The fixture comes from Control, so the same host object and
// error list are in place.
class ControlErrors : public Control, public ::testing::WithParamInterface<ErrCase> {};

TEST_P(ControlErrors, ReportedWithNumberAndPosition) {
  const ErrCase& c = GetParam();
  ASSERT_TRUE(Load(QString("Sub Main\n  x = 1\n  %1\nEnd Sub\n").arg(c.statement)));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, c.number);
  EXPECT_EQ(sc->Error().Line, 3);
  EXPECT_EQ(sc->Error().Column, 3);
  // The source text is filled for compile errors only; a runtime error leaves it empty.
  EXPECT_TRUE(sc->Error().Text.isEmpty());
  // Comparing the whole list also proves that OnError fired exactly once.
  EXPECT_EQ(errorsSeen, QList<int32_t>{c.number});
}

// A value that is numeric but too large is told apart from one that is no number: 3000000000
// exceeds 2147483647 and gives 6, while "abc" gives 13. An argument left out between commas is
// 449, but a wrong count is 450.
const ErrCase kHostErrors[] = {
    {"too_many_args", "MC.SendCommand 1, 2", 450},
    {"too_few_args", "MC.WaitAnswer 1", 450},
    {"unknown_member", "MC.Nope", 438},
    {"null_to_i4", "MC.WaitAnswer Null, 0", 13},
    {"text_to_i4", "MC.WaitAnswer \"abc\", 0", 13},
    {"overflow_i4", "MC.WaitAnswer 3000000000, 0", 6},
    {"null_to_bstr", "MC.SendCommand Null", 13},
    {"left_out_argument", "MC.WaitAnswer , 0", 449},
    {"host_exception", "MC.Fail", static_cast<int32_t>(0x80020009u)},
};
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Host, ControlErrors, ::testing::ValuesIn(kHostErrors),
                         [](const auto& i) { return std::string(i.param.name); });

// The number is 0x80020009 read as a signed 32-bit value. The source is the first name given to
// SimpleDispatch in MakeMc, and the description is the what() text of the exception.
TEST_F(Control, HostExceptionKeepsSourceAndMessage) {
  ASSERT_TRUE(Load("Sub Main\n MC.Fail\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, -2147352567);
  EXPECT_EQ(sc->Error().Source, "Zorvan4.VexcomClass");
  EXPECT_EQ(sc->Error().Description, "Verbindung verloren");
}

// With the error handled in the script, Run succeeds and the same three fields are readable
// through Err.
TEST_F(Control, HostExceptionCaughtByResumeNext) {
  ASSERT_TRUE(Load("Sub Main\n On Error Resume Next\n MC.Fail\n MC.WriteToHistory Err.Number & \" \" & Err.Source & \" \" & Err.Description\nEnd Sub"));
  ASSERT_TRUE(RunMain());
  EXPECT_EQ(calls.join(' ').toStdString(), "WriteToHistory(8:-2147352567 Zorvan4.VexcomClass Verbindung verloren)");
}

TEST_F(Control, GlobalCodeRunsAtLoadBeforeMain) {
  ASSERT_TRUE(Load("MC.WriteToHistory \"global\"\nSub Main\n MC.WriteToHistory \"main\"\nEnd Sub\n"));
  // Only the global statement has run so far; loading defines Main without calling it.
  EXPECT_EQ(calls, QStringList{"WriteToHistory(8:global)"});
  ASSERT_TRUE(RunMain());
  EXPECT_EQ(calls.last(), "WriteToHistory(8:main)");
}

// The column is 1-based and points just past the last character: the line is two blanks plus 8
// characters, so the missing operand is expected at 11. Text holds the line without its
// indentation.
TEST_F(Control, CompileErrorFillsTheErrorObject) {
  EXPECT_FALSE(Load("Sub Main\n  x = (1 +\nEnd Sub"));
  const vbs::ErrorObject& e = sc->Error();
  EXPECT_EQ(e.Number, 1023);
  EXPECT_EQ(e.Source, "VBScript compilation error");
  EXPECT_EQ(e.Description, "Expected expression");
  EXPECT_EQ(e.Line, 2);
  EXPECT_EQ(e.Column, 11);
  EXPECT_EQ(e.Text, "x = (1 +");
  EXPECT_EQ(errorsSeen, QList<int32_t>{1023});
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(Control, RuntimeErrorTexts) {
  ASSERT_TRUE(Load("Sub Main\n\n    y = 1 / 0\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Source, "VBScript runtime error");
  EXPECT_EQ(sc->Error().Description, "Division by zero");
  // The empty line counts, and the column is that of the statement's first character after four
  // blanks, not of the division.
  EXPECT_EQ(sc->Error().Line, 3);
  EXPECT_EQ(sc->Error().Column, 5);
}

TEST_F(Control, RunWithoutMainAnswers35) {
  ASSERT_TRUE(Load("Sub Other\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, 35);
  // A missing procedure is reported through OnError like a script error, although no statement
  // ran.
  EXPECT_EQ(errorsSeen, QList<int32_t>{35});
}

TEST_F(Control, RunPassesArgumentsAndResult) {
  ASSERT_TRUE(Load("Function Add(a, b)\n Add = a + b\nEnd Function"));
  Variant r;
  // Procedure names ignore case, so "add" finds Add. The result comes back through the third
  // parameter.
  ASSERT_TRUE(sc->Run("add", {Variant::Int(2), Variant::Long(40)}, &r));
  EXPECT_EQ(r.ToLong(), 42);
  // Run from the host checks the argument count as a call in the script does.
  EXPECT_FALSE(sc->Run("Add", {Variant::Int(2)}, &r));
  EXPECT_EQ(sc->Error().Number, 450);
}

TEST_F(Control, ResetDropsCodeAndObjects) {
  ASSERT_TRUE(Load("Sub Main\n MC.OpenCom\nEnd Sub"));
  // Main and the named object both go; the error 35 below shows that the old code can no longer be
  // run.
  sc->Reset();
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, 35);
  // "MC" must be added again, as every load of the host does
  EXPECT_TRUE(sc->AddObject("MC", mc));
  ASSERT_TRUE(Load("Sub Main\n MC.OpenCom\nEnd Sub"));
  EXPECT_TRUE(RunMain());
}

// The name is reserved in any letter case, both against a second host object and against a
// variable declared by the script.
TEST_F(Control, NamedObjectNameIsTaken) {
  EXPECT_FALSE(sc->AddObject("mc", mc));
  EXPECT_EQ(sc->Error().Number, 1041);
  EXPECT_FALSE(Load("Dim MC"));
  EXPECT_EQ(sc->Error().Number, 1041);
}

// A host may reset the control first and show the error afterwards. The next successful load
// clears it to 0.
TEST_F(Control, ErrorKeptOverResetUntilNextLoad) {
  EXPECT_FALSE(Load("x = \""));
  sc->Reset();
  EXPECT_EQ(sc->Error().Number, 1033);
  EXPECT_TRUE(Load("x = 1"));
  EXPECT_EQ(sc->Error().Number, 0);
}

// Runaway recursion must end as script error 28 instead of exhausting the native stack. The line
// is that of the recursive call inside F, not of the call in Main.
TEST_F(Control, EndlessRecursionIsOutOfStackSpace) {
  ASSERT_TRUE(Load("Function F(n)\n  F = F(n + 1) + 1\nEnd Function\nSub Main\n  F 1\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, 28);
  EXPECT_EQ(sc->Error().Line, 2);
  // the control stays usable
  ASSERT_TRUE(Load("Sub Again\n MC.OpenCom\nEnd Sub"));
  EXPECT_TRUE(sc->Run("Again", {}));
}

// R has no error handling of its own, so the error unwinds all its levels up to Main, which goes
// on with the statement after its call.
TEST_F(Control, RecursionThroughMainIsCaughtByResumeNextOfTheCaller) {
  ASSERT_TRUE(Load("Sub R\n R\nEnd Sub\nSub Main\n On Error Resume Next\n R\n MC.WriteToHistory Err.Number\nEnd Sub"));
  ASSERT_TRUE(RunMain());
  EXPECT_EQ(calls, QStringList{"WriteToHistory(8:28)"});
}

// Each text would nest the parser or its tree very deeply by another route: brackets, open If
// blocks, signs, a long sum and repeated Not. The sum has no brackets at all and is still refused.
// For signs and Not only the failure is checked, not the number.
TEST_F(Control, DeepNestingIsACompileErrorNotACrash) {
  QString parens = QString("x = ") + QString(100000, '(') + "1" + QString(100000, ')');
  EXPECT_FALSE(Load(parens));
  EXPECT_EQ(sc->Error().Number, 28);
  QString ifs;
  for (int k = 0; k < 20000; ++k) ifs += "If x Then\n";
  EXPECT_FALSE(Load(ifs));
  EXPECT_EQ(sc->Error().Number, 28);
  QString negs = "x = " + QString(200000, '-') + "1";
  EXPECT_FALSE(Load(negs));
  QString chain = "x = 1";
  for (int k = 0; k < 50000; ++k) chain += " + 1";
  EXPECT_FALSE(Load(chain));
  EXPECT_EQ(sc->Error().Number, 28);
  QString nots = "x = " + QString("Not ").repeated(100000) + "1";
  EXPECT_FALSE(Load(nots));
}

// ---- time-out ----

class Timeout : public Control {
 protected:
  void SetUp() override {
    // Must come first, since it creates the control that the lines below configure.
    Control::SetUp();
    // A simulated clock that moves on 50 ms at each reading, so a time-out of 1000 is reached
    // after about 20 readings and no test waits in real time.
    sc->SetClock([this] { return now += 50; });
    sc->OnTimeout = [this] { ++userEnds; };
    sc->SetTimeoutHandler([this] {
      ++asked;
      // Answers Continue until question number endAt, then End. With the default of 1 the first
      // question ends the script.
      return asked >= endAt ? vbs::TimeoutChoice::End : vbs::TimeoutChoice::Continue;
    });
  }
  int64_t now = 0;
  int asked = 0, endAt = 1, userEnds = 0;
};

TEST_F(Timeout, EndStopsAnEndlessLoop) {
  sc->SetTimeout(1000);
  ASSERT_TRUE(Load("Sub Main\n Do\n  i = i + 1\n Loop\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(userEnds, 1);
  EXPECT_EQ(sc->Error().Number, vbs::kEFail);
}

// Every pass raises a division by zero that Resume Next swallows. The end chosen by the user must
// not be swallowed the same way, or the loop would never stop.
TEST_F(Timeout, EndStopsEvenUnderResumeNext) {
  sc->SetTimeout(1000);
  ASSERT_TRUE(Load("Sub Main\n On Error Resume Next\n Do\n  x = 1 / 0\n Loop\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(userEnds, 1);
  EXPECT_EQ(sc->Error().Number, vbs::kEFail);
}

// With no statement in the body, the time has to be checked by the loop itself.
TEST_F(Timeout, EmptyLoopBodyStillStops) {
  sc->SetTimeout(10);
  ASSERT_TRUE(Load("Sub Main\n While True\n Wend\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(userEnds, 1);
}

TEST_F(Timeout, ContinueAsksAgainOneTimeoutLater) {
  sc->SetTimeout(1000);
  // Two answers of Continue, then End on the third question. OnTimeout is raised once, for the
  // End, and not for the questions before it.
  endAt = 3;
  ASSERT_TRUE(Load("Sub Main\n Do\n Loop\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(userEnds, 1);
}

// -1 switches the question off, however long the script runs.
TEST_F(Timeout, MinusOneNeverAsks) {
  sc->SetTimeout(-1);
  ASSERT_TRUE(Load("Sub Main\n For i = 1 To 200000\n Next\nEnd Sub"));
  EXPECT_TRUE(RunMain());
  EXPECT_EQ(asked, 0);
}

TEST_F(Timeout, ZeroAsksAtTheFirstCheck) {
  sc->SetTimeout(0);
  ASSERT_TRUE(Load("Sub Main\n MC.OpenCom\n MC.OpenCom\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(asked, 1);
  // The question comes before the first host call is carried out, so not even one OpenCom is
  // recorded.
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(Timeout, LargestTimeoutDoesNotOverflow) {
  sc->SetTimeout(std::numeric_limits<int32_t>::max());
  // The clock starts at a huge value, so start plus time-out must be added in 64 bits. Even one
  // reading on each of the 100000 passes would add just 5000000 ms, well below the limit of
  // 2147483647, so no question may appear.
  now = std::numeric_limits<int64_t>::max() / 4;
  ASSERT_TRUE(Load("Sub Main\n For i = 1 To 100000\n Next\nEnd Sub"));
  EXPECT_TRUE(RunMain());
  EXPECT_EQ(asked, 0);
}

// 2147483 seconds is the last value whose milliseconds fit into 32 bits; one more would be
// 2147484000 and is held at the maximum. A negative number of seconds becomes 0, not the -1 that
// means no time-out.
TEST_F(Timeout, SecondsToMillisecondsClamps) {
  EXPECT_EQ(ScriptControl::TimeoutFromSeconds(10), 10000);
  EXPECT_EQ(ScriptControl::TimeoutFromSeconds(2147483), 2147483000);
  EXPECT_EQ(ScriptControl::TimeoutFromSeconds(2147484), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ScriptControl::TimeoutFromSeconds(int64_t(1) << 40), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ScriptControl::TimeoutFromSeconds(-3), 0);
}

// Reset runs while the loop and its local array are still in use further up the call stack. The
// run has to unwind first, and afterwards Main is gone, hence 35.
TEST_F(Timeout, ResetInsideTheTimeoutEventIsSafe) {
  sc->SetTimeout(100);
  sc->OnTimeout = [this] { ++userEnds; sc->Reset(); };
  ASSERT_TRUE(Load("Sub Main\n Dim a(100)\n Do\n  a(1) = a(1) + 1\n Loop\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(userEnds, 1);
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, 35);
}

TEST_F(Timeout, DefaultQuestionGoesThroughTheDialogService) {
  // An empty handler brings back the built-in question, which is shown as a dialog; Yes means end
  // the script.
  sc->SetTimeoutHandler({});
  sc->SetTimeout(100);
  std::vector<zplat::DialogRequest> seen;
  zplat::SetDialogResponder([&](const zplat::DialogRequest& r) {
    seen.push_back(r);
    zplat::DialogRecord rec;
    rec.request = r;
    rec.result = zplat::IDYES;
    return rec;
  });
  ASSERT_TRUE(Load("Sub Main\n Do\n Loop\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  // The responder refers to the local list seen and would otherwise stay installed after this test
  // returns.
  zplat::SetDialogResponder({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].buttons, zplat::MsgButtons::YesNo);
  EXPECT_EQ(seen[0].icon, zplat::MsgIcon::Question);
  EXPECT_EQ(userEnds, 1);
}

// ---- Reset and teardown from inside a host call ----

TEST_F(Control, ResetFromAHostCallStopsTheScript) {
  // On Error Resume Next must not carry the script past the reset: the OpenCom after Stop is never
  // reached.
  stopAction = [this] { sc->Reset(); };
  ASSERT_TRUE(Load("Sub Main\n On Error Resume Next\n MC.Stop\n MC.OpenCom\nEnd Sub"));
  EXPECT_FALSE(RunMain());
  EXPECT_EQ(sc->Error().Number, vbs::kEFail);
  EXPECT_TRUE(calls.isEmpty());
}

// The global division fails during AddCode, and the handler resets the control before AddCode has
// returned. The error has to survive that.
TEST_F(Control, ResetInsideOnErrorDuringLoad) {
  sc->OnError = [this] { errorsSeen << sc->Error().Number; sc->Reset(); };
  EXPECT_FALSE(Load("Sub Main\nEnd Sub\nx = 1 / 0"));
  EXPECT_EQ(errorsSeen, QList<int32_t>{11});
  EXPECT_EQ(sc->Error().Number, 11);
}

// The control is deleted while its own Run is still on the stack, in the middle of a loop that
// holds strings in an array. OnError must not be raised after that, because the handler from SetUp
// reads through sc, which is empty by then.
TEST_F(Control, DestroyingTheControlFromAHostCallIsSafe) {
  stopAction = [this] { sc.reset(); };
  ASSERT_TRUE(Load("Sub Main\n Dim a(3)\n For i = 0 To 3\n  a(i) = \"x\" & i\n  MC.Stop\n Next\nEnd Sub"));
  // Run is called through a plain pointer because sc is cleared during the call. The pointer must
  // not be used again once Run has returned.
  ScriptControl* raw = sc.get();
  EXPECT_FALSE(raw->Run("Main", {}));
  EXPECT_EQ(sc, nullptr);
}

// ---- CreateObject and the host's class ----

TEST_F(Control, CreateObjectAsksTheHostFirst) {
  int made = 0;
  // Returning null passes the request on: Scripting.Dictionary is then made by the control itself,
  // while WScript.Shell is refused with 429. The object made here records into the same list as
  // MC.
  sc->SetObjectFactory([&](const QString& id) -> std::shared_ptr<vbs::IDispatchLike> {
    if (id.compare("Zorvan4.VexcomClass", Qt::CaseInsensitive) != 0) return nullptr;
    ++made;
    return MakeMc(calls);
  });
  ASSERT_TRUE(Load("Sub Main\n Set o = CreateObject(\"zorvan4.vexcomclass\")\n o.SendCommand \"A\"\n"
                   " Set d = CreateObject(\"Scripting.Dictionary\")\n"
                   " On Error Resume Next\n Set w = CreateObject(\"WScript.Shell\")\n MC.WriteToHistory Err.Number\nEnd Sub"));
  ASSERT_TRUE(RunMain());
  EXPECT_EQ(made, 1);
  EXPECT_EQ(calls.join(' ').toStdString(), "SendCommand(8:A) WriteToHistory(8:429)");
}

// ---- MsgBox and InputBox ----

class Dialogs : public Control {
 protected:
  void SetUp() override {
    Control::SetUp();
    // buttons and texts act as queues of prepared answers, each used once from the front. When
    // they run out, a message box gets its default button and an input box an empty text.
    zplat::SetDialogResponder([this](const zplat::DialogRequest& r) {
      seen.push_back(r);
      zplat::DialogRecord rec;
      rec.request = r;
      if (r.kind == zplat::DialogKind::Message) rec.result = buttons.empty() ? r.defaultButton : buttons.front();
      else rec.answer = texts.empty() ? QString() : texts.front();
      // Removed only after the answer was copied into rec above.
      if (!buttons.empty() && r.kind == zplat::DialogKind::Message) buttons.erase(buttons.begin());
      if (!texts.empty() && r.kind != zplat::DialogKind::Message) texts.erase(texts.begin());
      return rec;
    });
  }
  // The responder is shared by the whole program and captures this fixture, so it must be removed
  // before the fixture is destroyed.
  void TearDown() override { zplat::SetDialogResponder({}); }
  std::vector<zplat::DialogRequest> seen;
  std::vector<int> buttons;
  QStringList texts;
};

TEST_F(Dialogs, MsgBoxButtonsIconsDefaultAndResult) {
  buttons = {zplat::IDNO};
  ASSERT_TRUE(Load("Sub Main\n r = MsgBox(\"Weiter?\", vbYesNo + vbQuestion + vbDefaultButton2, \"Frage\")\n"
                   " MC.WriteToHistory r & \" \" & (r = vbNo)\n MsgBox \"fertig\"\nEnd Sub"));
  ASSERT_TRUE(RunMain());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "Weiter?");
  EXPECT_EQ(seen[0].title, "Frage");
  EXPECT_EQ(seen[0].buttons, zplat::MsgButtons::YesNo);
  EXPECT_EQ(seen[0].icon, zplat::MsgIcon::Question);
  EXPECT_EQ(seen[0].defaultButton, zplat::IDNO);
  EXPECT_EQ(seen[1].buttons, zplat::MsgButtons::OK);
  EXPECT_EQ(seen[1].title, "VBScript");
  // The result is the button number: 7 is No and equals vbNo. A MsgBox with text only shows a
  // single OK and the title "VBScript".
  EXPECT_EQ(calls, QStringList{"WriteToHistory(8:7 True)"});
}

TEST_F(Dialogs, InputBoxAnswersTextOrEmptyOnCancel) {
  texts = {"42", ""};
  ASSERT_TRUE(Load("Sub Main\n a = InputBox(\"Wert:\", \"Eingabe\", \"10\")\n b = InputBox(\"Noch einer\")\n"
                   " MC.WriteToHistory a * 2 & \"|\" & b & \"|\" & TypeName(b)\nEnd Sub"));
  ASSERT_TRUE(RunMain());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, zplat::DialogKind::Input);
  EXPECT_EQ(seen[0].title, "Eingabe");
  EXPECT_EQ(seen[0].text, "Wert:");
  EXPECT_EQ(seen[0].fileName, "10");
  // "42" * 2 gives 84. The cancelled box gives an empty string, so nothing stands between the two
  // bars, and its type is String rather than Empty.
  EXPECT_EQ(calls, QStringList{"WriteToHistory(8:84||String)"});
}

// Without a person (ZORVAN_DIALOG_LOG) the default button answers: for an
// input box that is OK with its default text.
TEST(DialogLog, InputBoxAnsweredByTheDefaultButtonGivesItsDefaultText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray log = QFile::encodeName(dir.filePath("dialogs.log"));
  const char* oldLog = std::getenv("ZORVAN_DIALOG_LOG");
  const char* oldAnswers = std::getenv("ZORVAN_DIALOG_ANSWERS");
  // Copied because setenv and unsetenv may invalidate the pointers that getenv returned. The
  // pointers themselves still tell "not set" from "set but empty".
  const std::string savedLog = oldLog ? oldLog : "", savedAnswers = oldAnswers ? oldAnswers : "";
  setenv("ZORVAN_DIALOG_LOG", log.constData(), 1);
  unsetenv("ZORVAN_DIALOG_ANSWERS");
  // With a responder installed the question would go there instead of to the log.
  zplat::SetDialogResponder({});
  vbs::ScriptControl sc;
  ASSERT_TRUE(sc.AddCode("Function F()\n F = InputBox(\"Wert:\", \"Eingabe\", \"10\") & \"|\" & InputBox(\"Leer\")\nEnd Function"));
  vbs::Variant r;
  const bool ran = sc.Run("F", {}, &r);
  // The environment is restored before the first check on the result, since a failed ASSERT leaves
  // the test at once.
  if (oldLog) setenv("ZORVAN_DIALOG_LOG", savedLog.c_str(), 1); else unsetenv("ZORVAN_DIALOG_LOG");
  if (oldAnswers) setenv("ZORVAN_DIALOG_ANSWERS", savedAnswers.c_str(), 1);
  ASSERT_TRUE(ran) << sc.Error().Description.toStdString();
  // The first box returns its default "10"; the second has no default and adds nothing after the
  // bar.
  EXPECT_EQ(r.ToString().toStdString(), "10|");
  QFile f(QString::fromLocal8Bit(log));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(text.contains("kind=Input\ttitle=Eingabe\ttext=Wert:\tvalue=10\tanswer=10")) << text.toStdString();
}

// ---- bad input never crashes or hangs ----

TEST(Malformed, AnyTextGivesAnErrorOrRuns) {
  // Unfinished statements, wrong block order, odd line continuations and extreme arguments. A text
  // may load or fail; what is not allowed is a crash, a hang or a failure without a number.
  const char* texts[] = {
      "\"", "If", "End", "Sub", "Sub Main", "Function", "(", ")", "x(", "x.", ".x", "With", "With x\n.y",
      "Select Case", "Case 1", "For Each", "For i = ", "Do Until", "Loop Until", "Set", "Set x", "Set x =",
      "Call", "Call 5", "On Error", "On Error GoTo 1", "ReDim", "ReDim a", "Const", "Const x", "Const x = y",
      "Dim a(", "Dim a(1", "x = #12/", "x = &H", "x = 1e", "x = 1.2.3", "x = [abc", "Exit", "Option", "Option Explicit x",
      "Sub A(ByVal)\nEnd Sub", "Sub A(a, a)\nEnd Sub", "Function F()\n F = \nEnd Function", "x = \"a\" _", "_",
      "x = 1 _\n_\n_", ":::::", "\n\n\n", "' only a comment", "Rem", "x = Not", "x = -", "a = b c d",
      "If x Then Else", "If x Then y = 1 Else If z Then w = 2", "Select Case 1\nCase Else\nCase 1\nEnd Select",
      "Sub Main\n Main\nEnd Sub\nMain", "x = Array(1, , 3)", "MsgBox(1, 2)", "x = ((((((1))))))",
      "\xEF\xBB\xBFx = 1", "x = ChrW(-1) & ChrW(65535)", "Dim a(-2)", "ReDim a(100000000)", "x = Space(2000000000)",
      "x = String(-1, \"a\")", "Erase x", "For i = 1 To 10 Step 0\n Exit For\nNext", "x = 1 \\ 0", "x = -2 ^ 0.5",
      "x = CDate(\"99/99/9999\")", "x = DateSerial(100000, 1, 1)", "x = DateAdd(\"yyyy\", 1e9, Now)", "x = 1e308 * 10",
      "x = CLng(1e10)", "x = Hex(-1e20)", "x = Mid(\"a\", 0)", "x = Left(\"a\", -1)", "x = Round(1, -1)",
  };
  for (const char* t : texts) {
    // A new control for each text, so no names or errors carry over from the one before.
    ScriptControl sc;
    sc.SetTimeout(100);
    sc.SetTimeoutHandler([] { return vbs::TimeoutChoice::End; });
    bool ok = sc.AddCode(QString::fromUtf8(t));
    if (!ok) {
      EXPECT_NE(sc.Error().Number, 0) << t;
    }
    // The result is ignored: a text without Main simply ends in error 35.
    if (ok) sc.Run("Main", {});
    EXPECT_GE(vbs::CompileOnly(QString::fromUtf8(t)), 0);
  }
}

}  // namespace
