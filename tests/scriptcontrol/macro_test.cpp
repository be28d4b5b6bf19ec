// A macro as engineers write them for the program: send commands through
// "MC", wait for the answers, parse them, loop, wait with Timer and
// UpdateWindows, write into the history and into a log file.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>

#include "scriptcontrol/ScriptControl.h"

namespace {

using vbs::SimpleDispatch;
using vbs::Variant;
using Arg = SimpleDispatch::Arg;

// A controller that answers "EN" with "OK" and "PFB" with a position that grows.
struct FakeController {
  // SendCommand appends here and WaitAnswer takes from the front. A test may also fill it directly
  // to set the answers without sending anything.
  std::deque<QString> answers;
  QStringList history, sent;
  int position = 1000, updates = 0;
  int pfbAnswers = 1000;  // after these, "PFB" stays unanswered

  // The handlers point back to this controller, so it must outlive every use of the object. The
  // tests declare it before the control for that reason.
  std::shared_ptr<SimpleDispatch> Object() {
    auto mc = std::make_shared<SimpleDispatch>("Zorvan4.VexcomClass");
    mc->Add("SendCommand", {Arg::BStr}, [this](auto& a) {
      QString c = a[0].ToString();
      sent << c;
      // The countdown runs for "PFB" only, as the command is compared first. The position is
      // raised before it is formatted, so the first answer is "PFB=1010". Other commands are
      // recorded but get no answer.
      if (c == "EN") answers.push_back("OK");
      else if (c == "PFB" && pfbAnswers-- > 0) answers.push_back(QString("PFB=%1").arg(position += 10));
      return Variant();
    });
    mc->Add("WaitAnswer", {Arg::I4, Arg::I4}, [this](auto&) {
      // Does not wait: an empty queue gives an empty string at once, which the macros treat as no
      // answer.
      if (answers.empty()) return Variant::Str(QString());
      QString s = answers.front();
      answers.pop_front();
      return Variant::Str(s);
    });
    mc->Add("WriteToHistory", {Arg::BStr}, [this](auto& a) { history << a[0].ToString(); return Variant(); });
    mc->Add("UpdateWindows", {}, [this](auto&) { ++updates; return Variant(); });
    return mc;
  }
};

// LOGPATH is not declared in here, and Option Explicit would reject it, so the host must define it
// first. Position cuts out the number after the "=": in "PFB=1010" that sign is at 4, so Mid
// starts at 5. Without an "=" it raises an error of its own, which Main lets through in the loop
// but handles for the last call.
const char* kMacro = R"vbs(Option Explicit
' Reads the actual position five times and logs it.
Dim fso, logFile

Sub Wait(ms)
  Dim t
  t = Timer
  Do While Timer < t + ms / 1000
    MC.UpdateWindows
  Loop
End Sub

Function Position()
  Dim answer
  MC.SendCommand "PFB"
  answer = MC.WaitAnswer(1000, 0)
  If InStr(answer, "=") = 0 Then
    Err.Raise vbObjectError + 1, "Makro", "keine Position: " & answer
  End If
  Position = CLng(Mid(answer, InStr(answer, "=") + 1))
End Function

Sub Main
  Dim i, pos, total, values(4)
  Set fso = CreateObject("Scripting.FileSystemObject")
  Set logFile = fso.CreateTextFile(LOGPATH, True)
  MC.SendCommand "EN"
  If MC.WaitAnswer(500, 0) <> "OK" Then
    MC.WriteToHistory "Keine Antwort"
    Exit Sub
  End If
  total = 0
  For i = 0 To 4
    pos = Position()
    values(i) = pos
    total = total + pos
    logFile.WriteLine "Position " & (i + 1) & ": " & pos
    Wait 2
  Next
  MC.WriteToHistory "Mittel: " & FormatNumber(total / 5, 1) & " (" & Join(values, ";") & ")"
  logFile.Close
  On Error Resume Next
  pos = Position()
  If Err.Number <> 0 Then MC.WriteToHistory Err.Source & ": " & Err.Description
End Sub
)vbs";

TEST(Macro, PositionLogRunsUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeController ctl;
  vbs::ScriptControl sc;
  QList<int> errors;
  sc.OnError = [&] { errors << sc.Error().Number; };
  // Real time applies here, as no clock is set; the five waits of 2 ms stay far below this limit.
  sc.SetTimeout(10000);
  ASSERT_TRUE(sc.AddObject("MC", ctl.Object()));
  QString path = dir.path() + "/pos.log";
  // the host may define constants for the script, here the log path
  ASSERT_TRUE(sc.AddCode("Const LOGPATH = \"" + path + "\""));
  // A second load adds to the first, so the constant is visible to the macro.
  ASSERT_TRUE(sc.AddCode(QString::fromUtf8(kMacro))) << sc.Error().Number << " line " << sc.Error().Line;
  // the sixth Position() finds no answer: the macro reports that itself
  ctl.pfbAnswers = 5;
  ASSERT_TRUE(sc.Run("Main", {})) << sc.Error().Number << " " << sc.Error().Description.toStdString() << " line "
                                  << sc.Error().Line;
  EXPECT_TRUE(errors.isEmpty());
  // One "EN", five positions in the loop and the sixth request that stays unanswered.
  EXPECT_EQ(ctl.sent.join(',').toStdString(), "EN,PFB,PFB,PFB,PFB,PFB,PFB");
  ASSERT_EQ(ctl.history.size(), 2);
  // The sum 5150 divided by 5 is 1030, written with a thousands separator and one decimal.
  EXPECT_EQ(ctl.history[0].toStdString(), "Mittel: 1,030.0 (1010;1020;1030;1040;1050)");
  EXPECT_EQ(ctl.history[1].toStdString(), "Makro: keine Position: ");
  // The wait loop depends on the speed of the machine, so the exact count is not checked.
  EXPECT_GT(ctl.updates, 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // WriteLine ends each line with CR and LF, whatever the platform.
  EXPECT_EQ(f.readAll(), QByteArray("Position 1: 1010\r\nPosition 2: 1020\r\nPosition 3: 1030\r\n"
                                    "Position 4: 1040\r\nPosition 5: 1050\r\n"));
}

TEST(Macro, NoAnswerEndsEarly) {
  FakeController ctl;
  vbs::ScriptControl sc;
  ASSERT_TRUE(sc.AddObject("MC", ctl.Object()));
  // The controller has no answer for "X", so WaitAnswer returns an empty string and the comparison
  // holds.
  ASSERT_TRUE(sc.AddCode("Sub Main\n MC.SendCommand \"X\"\n If MC.WaitAnswer(100, 0) = \"\" Then MC.WriteToHistory \"leer\"\nEnd Sub"));
  ASSERT_TRUE(sc.Run("Main", {}));
  EXPECT_EQ(ctl.history, QStringList{"leer"});
}

// Answers are strings, but against a numeric literal they compare as numbers: "007" equals 7, and
// "12" is greater than 9, although as text it would sort before it. This also holds when the
// answer went through a variable first.
TEST(Macro, NumericAnswerComparedWithALiteral) {
  FakeController ctl;
  vbs::ScriptControl sc;
  ASSERT_TRUE(sc.AddObject("MC", ctl.Object()));
  ctl.answers = {"0", "12", "007"};
  ASSERT_TRUE(sc.AddCode("Sub Main\n If MC.WaitAnswer(100, 0) = 0 Then MC.WriteToHistory \"null\"\n"
                         " a = MC.WaitAnswer(100, 0)\n If a > 9 Then MC.WriteToHistory \"groesser\"\n"
                         " If MC.WaitAnswer(100, 0) = 7 Then MC.WriteToHistory \"sieben\"\nEnd Sub"));
  ASSERT_TRUE(sc.Run("Main", {}));
  EXPECT_EQ(ctl.history, (QStringList{"null", "groesser", "sieben"}));
}

TEST(Macro, RuntimeErrorInAMacroNamesLineAndColumn) {
  FakeController ctl;
  vbs::ScriptControl sc;
  ASSERT_TRUE(sc.AddObject("MC", ctl.Object()));
  // CLng gets the whole answer "PFB=1010", which is no number. The reported column 3 is the start
  // of the assignment, not the CLng call at column 7.
  ASSERT_TRUE(sc.AddCode("Sub Main\n  MC.SendCommand \"PFB\"\n  p = CLng(MC.WaitAnswer(100, 0))\nEnd Sub"));
  EXPECT_FALSE(sc.Run("Main", {}));
  EXPECT_EQ(sc.Error().Number, 13);
  EXPECT_EQ(sc.Error().Description, "Type mismatch");
  EXPECT_EQ(sc.Error().Line, 3);
  EXPECT_EQ(sc.Error().Column, 3);
}

}  // namespace
