// Runs the same programs in the VBScript engine and in CPython 3 and prints
// both times: a 1,000,000-iteration loop with integer arithmetic, a string
// function call and a concatenation; a recursive fib(25); a text built from
// 100,000 pieces with s = s & x; and a Dictionary of 100,000 keys filled
// and read back.
// Usage: vbs_bench [python3 path]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "scriptcontrol/ScriptControl.h"

namespace {

// The return values keep the work observable and can be checked by hand: Work gives 11,899,994,
// Fib(25) 75,025, Build 290,000 (1,000 rounds of 10 two-character and 90 three-character pieces)
// and Dict 5,000,150,000, which no longer fits 32 bits.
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

Function Build()
  Dim i, s, x
  s = ""
  For i = 1 To 100000
    x = "n" & CStr(i Mod 100)
    s = s & x
  Next
  Build = Len(s)
End Function

Function Dict()
  Dim d, i, total
  Set d = CreateObject("Scripting.Dictionary")
  For i = 1 To 100000
    d.Add "k" & i, i
  Next
  total = 0
  For i = 1 To 100000
    total = total + d.Item("k" & i)
  Next
  Dict = total + d.Count
End Function
)";

// Each function mirrors its script counterpart step by step; a change to one side must be made on
// the other or the ratios mean nothing. The explicit key test stands for the duplicate check that
// Dictionary's Add makes. The order of the eight printed fields is fixed by the index numbers used
// when the output is read.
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
def build():
    s = ""
    for i in range(1, 100001):
        x = "n" + str(i % 100)
        s = s + x
    return len(s)
def dict_():
    d = {}
    for i in range(1, 100001):
        k = "k" + str(i)
        if k in d:
            raise KeyError(k)
        d[k] = i
    total = 0
    for i in range(1, 100001):
        total = total + d["k" + str(i)]
    return total + len(d)
best_w = best_f = best_b = best_d = 1e30
for _ in range(5):
    t0 = time.perf_counter(); w = work(); t1 = time.perf_counter(); f = fib(25); t2 = time.perf_counter()
    b = build(); t3 = time.perf_counter(); dd = dict_(); t4 = time.perf_counter()
    best_w = min(best_w, (t1 - t0) * 1000.0); best_f = min(best_f, (t2 - t1) * 1000.0)
    best_b = min(best_b, (t3 - t2) * 1000.0); best_d = min(best_d, (t4 - t3) * 1000.0)
print(w, f, best_w, best_f, b, dd, best_b, best_d)
)";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");

  vbs::ScriptControl sc;
  sc.SetTimeout(-1);
  // The code is added once, before any clock starts, so compiling it is not part of the times.
  if (!sc.AddCode(QString::fromLatin1(kVbs))) {
    std::fprintf(stderr, "compile error %d\n", sc.Error().Number);
    return 1;
  }
  // best of five, as for CPython: the machine may be busy
  vbs::Variant work, fib, build, dict;
  // The start value is larger than any real time, so the first round replaces it.
  double loopMs = 1e30, fibMs = 1e30, buildMs = 1e30, dictMs = 1e30;
  bool ok = true;
  for (int round = 0; round < 5 && ok; ++round) {
    QElapsedTimer t;
    t.start();
    ok = sc.Run("Work", {}, &work);
    loopMs = std::min(loopMs, t.nsecsElapsed() / 1e6);
    t.restart();
    // Once a call fails, the short circuit skips the remaining ones, so the error reported below
    // is still that of the first failure. The minimum is updated even then, but no times are
    // printed after a failed run.
    ok = ok && sc.Run("Fib", {vbs::Variant::Int(25)}, &fib);
    fibMs = std::min(fibMs, t.nsecsElapsed() / 1e6);
    t.restart();
    ok = ok && sc.Run("Build", {}, &build);
    buildMs = std::min(buildMs, t.nsecsElapsed() / 1e6);
    t.restart();
    ok = ok && sc.Run("Dict", {}, &dict);
    dictMs = std::min(dictMs, t.nsecsElapsed() / 1e6);
  }
  if (!ok) {
    std::fprintf(stderr, "run error %d: %s\n", sc.Error().Number, qPrintable(sc.Error().Description));
    return 1;
  }
  std::printf("engine : loop %8.1f ms  fib(25) %8.1f ms  build %8.1f ms  dict %8.1f ms  (results %s, %s, %s, %s)\n",
              loopMs, fibMs, buildMs, dictMs, qPrintable(work.ToString()), qPrintable(fib.ToString()),
              qPrintable(build.ToString()), qPrintable(dict.ToString()));

  QProcess py;
  // Python times its own functions, so process and interpreter start-up stay out of the
  // comparison.
  py.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPython)});
  // A missing interpreter, a run over five minutes or a Python exception ends here with exit code
  // 0: the engine's figures are already printed and the comparison is optional.
  if (!py.waitForFinished(300000) || py.exitCode() != 0) {
    std::printf("cpython: not available (%s)\n", qPrintable(python));
    return 0;
  }
  QStringList f = QString::fromLocal8Bit(py.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
  if (f.size() < 8) {
    std::printf("cpython: unexpected output\n");
    return 0;
  }
  // Times and results are interleaved: fields 0, 1, 4 and 5 hold results, fields 2, 3, 6 and 7
  // milliseconds.
  double pyLoop = f[2].toDouble(), pyFib = f[3].toDouble(), pyBuild = f[6].toDouble(), pyDict = f[7].toDouble();
  std::printf("cpython: loop %8.1f ms  fib(25) %8.1f ms  build %8.1f ms  dict %8.1f ms  (results %s, %s, %s, %s)\n",
              pyLoop, pyFib, pyBuild, pyDict, qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[4]),
              qPrintable(f[5].trimmed()));
  // Below 1 the engine is faster: 50 ms against 100 ms prints 0.50. The total divides the summed
  // times, so the longest task weighs most; it is not the mean of the four ratios.
  std::printf("ratio engine/cpython: loop %.2f  fib %.2f  build %.2f  dict %.2f  total %.2f\n", loopMs / pyLoop,
              fibMs / pyFib, buildMs / pyBuild, dictMs / pyDict,
              (loopMs + fibMs + buildMs + dictMs) / (pyLoop + pyFib + pyBuild + pyDict));
  return 0;
}
