// Runs the same two programs in the VBScript engine and in CPython 3 and
// prints both times: a 1,000,000-iteration loop with integer arithmetic, a
// string function call and a concatenation, and a recursive fib(25).
// Usage: vbs_bench [python3 path]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "scriptcontrol/ScriptControl.h"

namespace {

const char* kVbs = R"(
Function Fib(n)
  If n < 2 Then
    Fib = n
  Else
    Fib = Fib(n - 1) + Fib(n - 2)
  End If
End Function

Function Work()
  Dim i, total, s
  total = 0
  For i = 1 To 1000000
    total = total + (i Mod 7) * 3
    s = "n" & CStr(i Mod 100)
    total = total + Len(s)
  Next
  Work = total
End Function
)";

const char* kPython = R"(
import time
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)
def work():
    total = 0
    for i in range(1, 1000001):
        total = total + (i % 7) * 3
        s = "n" + str(i % 100)
        total = total + len(s)
    return total
best_w = best_f = 1e30
for _ in range(5):
    t0 = time.perf_counter(); w = work(); t1 = time.perf_counter(); f = fib(25); t2 = time.perf_counter()
    best_w = min(best_w, (t1 - t0) * 1000.0); best_f = min(best_f, (t2 - t1) * 1000.0)
print(w, f, best_w, best_f)
)";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");

  vbs::ScriptControl sc;
  sc.SetTimeout(-1);
  if (!sc.AddCode(QString::fromLatin1(kVbs))) {
    std::fprintf(stderr, "compile error %d\n", sc.Error().Number);
    return 1;
  }
  // best of five, as for CPython: the machine may be busy
  vbs::Variant work, fib;
  double loopMs = 1e30, fibMs = 1e30;
  bool ok = true;
  for (int round = 0; round < 5 && ok; ++round) {
    QElapsedTimer t;
    t.start();
    ok = sc.Run("Work", {}, &work);
    loopMs = std::min(loopMs, t.nsecsElapsed() / 1e6);
    t.restart();
    ok = ok && sc.Run("Fib", {vbs::Variant::Int(25)}, &fib);
    fibMs = std::min(fibMs, t.nsecsElapsed() / 1e6);
  }
  if (!ok) {
    std::fprintf(stderr, "run error %d: %s\n", sc.Error().Number, qPrintable(sc.Error().Description));
    return 1;
  }
  std::printf("engine : loop %8.1f ms  fib(25) %8.1f ms  (results %s, %s)\n", loopMs, fibMs,
              qPrintable(work.ToString()), qPrintable(fib.ToString()));

  QProcess py;
  py.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPython)});
  if (!py.waitForFinished(120000) || py.exitCode() != 0) {
    std::printf("cpython: not available (%s)\n", qPrintable(python));
    return 0;
  }
  QStringList f = QString::fromLocal8Bit(py.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
  if (f.size() < 4) {
    std::printf("cpython: unexpected output\n");
    return 0;
  }
  double pyLoop = f[2].toDouble(), pyFib = f[3].toDouble();
  std::printf("cpython: loop %8.1f ms  fib(25) %8.1f ms  (results %s, %s)\n", pyLoop, pyFib, qPrintable(f[0]),
              qPrintable(f[1]));
  std::printf("ratio engine/cpython: loop %.2f  fib %.2f  total %.2f\n", loopMs / pyLoop, fibMs / pyFib,
              (loopMs + fibMs) / (pyLoop + pyFib));
  return 0;
}
