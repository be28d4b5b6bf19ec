// Runs the same programs in the VBScript engine and in CPython 3 and prints
// both times: a 1,000,000-iteration loop with integer arithmetic, a string
// function call and a concatenation; a recursive fib(25); a text built from
// 100,000 pieces with s = s & x; and a Scripting.Dictionary of 100,000 keys
// (Add, then Exists and Item for each key, then Keys walked with For Each)
// against a dict doing the same. Times are the thread's CPU time, best of
// ten, so the ratios hold on a busy machine; goal for the Dictionary: at
// most 1.0x CPython.
// Usage: vbs_bench [python3 path]
#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "scriptcontrol/ScriptControl.h"

namespace {

// Loads four VBScript functions into one script engine, times each over several rounds and keeps
// the lowest time, then has a Python child process do the same four jobs with its own timing. The
// jobs are tied together by position alone: the engine's name table, the Python tuple and both
// result and time arrays use the order loop, fib, build, dictionary. The engine's figures are
// printed before Python starts, so they survive a missing interpreter. Results from both sides are
// compared as text before the ratios are printed.
constexpr int kRounds = 10;
constexpr double kDictGoal = 1.0;

// Expected results, useful after an edit: Work gives 8,999,994 from the Mod terms plus 2,900,000
// from Len, so 11,899,994; Fib(25) gives 75025; Build gives 290 characters per 100 pieces, so
// 290,000. Dict gives 5,000,738,895, which is beyond 32 bits, so the sum has to widen on the way.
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
  Dim d, i, k, total, ks
  Set d = CreateObject("Scripting.Dictionary")
  For i = 1 To 100000
    d.Add "k" & i, i
  Next
  total = 0
  For i = 1 To 100000
    k = "k" & i
    If d.Exists(k) Then total = total + d.Item(k)
  Next
  ks = d.Keys
  For Each k In ks
    total = total + Len(k)
  Next
  Dict = total + d.Count
End Function
)";

// Any change to a job here must be mirrored in the VBScript text. The explicit KeyError test
// stands in for the duplicate check that Add makes. The last print defines the output format main
// parses: four results, then four times in milliseconds.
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
        k = "k" + str(i)
        if k in d:
            total = total + d[k]
    ks = list(d.keys())
    for k in ks:
        total = total + len(k)
    return total + len(d)
best = [1e30] * 4
res = [0] * 4
for _ in range(%1):
    for n, f in enumerate((work, lambda: fib(25), build, dict_)):
        t0 = time.thread_time()
        res[n] = f()
        best[n] = min(best[n], (time.thread_time() - t0) * 1000.0)
print(*res, *best)
)";

// Only differences between two calls mean anything, and both must come from the same thread. Time
// spent blocked isn't counted.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString python = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("python3");

  vbs::ScriptControl sc;
  sc.SetTimeout(-1);
  // Compiled once, ahead of the rounds, so parsing stays out of the times.
  if (!sc.AddCode(QString::fromLatin1(kVbs))) {
    std::fprintf(stderr, "compile error %d\n", sc.Error().Number);
    return 1;
  }
  const char* names[4] = {"Work", "Fib", "Build", "Dict"};
  vbs::Variant result[4];
  double best[4] = {1e30, 1e30, 1e30, 1e30};
  for (int round = 0; round < kRounds; ++round) {
    for (int n = 0; n < 4; ++n) {
      const double t0 = CpuMs();
      std::vector<vbs::Variant> args;
      // Only Fib takes a parameter; the other three run with an empty list.
      if (n == 1) args.push_back(vbs::Variant::Int(25));
      if (!sc.Run(QString::fromLatin1(names[n]), args, &result[n])) {
        std::fprintf(stderr, "run error %d: %s\n", sc.Error().Number, qPrintable(sc.Error().Description));
        return 1;
      }
      best[n] = std::min(best[n], CpuMs() - t0);
    }
  }
  std::printf("CPU time, best of %d\n", kRounds);
  std::printf("engine : loop %8.1f ms  fib(25) %8.1f ms  build %8.1f ms  dict %8.1f ms  (results %s, %s, %s, %s)\n",
              best[0], best[1], best[2], best[3], qPrintable(result[0].ToString()), qPrintable(result[1].ToString()),
              qPrintable(result[2].ToString()), qPrintable(result[3].ToString()));

  QProcess py;
  py.start(python, {QStringLiteral("-c"), QString::fromLatin1(kPython).arg(kRounds)});
  // Waits up to ten minutes. A failure here still exits with 0, since the comparison is optional.
  if (!py.waitForFinished(600000) || py.exitCode() != 0) {
    std::printf("cpython: not available (%s)\n", qPrintable(python));
    return 0;
  }
  // Collapsing white space drops the trailing newline, which would otherwise stick to the last
  // time. Empty output splits into one empty field and fails the count below.
  const QStringList f = QString::fromLocal8Bit(py.readAllStandardOutput()).simplified().split(' ');
  if (f.size() != 8) {
    std::printf("cpython: unexpected output\n");
    return 0;
  }
  double py_[4];
  for (int n = 0; n < 4; ++n) py_[n] = f[4 + n].toDouble();
  std::printf("cpython: loop %8.1f ms  fib(25) %8.1f ms  build %8.1f ms  dict %8.1f ms  (results %s, %s, %s, %s)\n",
              py_[0], py_[1], py_[2], py_[3], qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[2]), qPrintable(f[3]));
  bool same = true;
  // The comparison is on text, so 75025 and 75025.0 would count as different. A mismatch prints a
  // warning but leaves the exit code at 0.
  for (int n = 0; n < 4; ++n) same = same && result[n].ToString() == f[n];
  if (!same) std::printf("results differ: the programs do not do the same work\n");
  std::printf("ratio engine/cpython: loop %.2f  fib %.2f  build %.2f  dict %.2f  total %.2f\n", best[0] / py_[0],
              best[1] / py_[1], best[2] / py_[2], best[3] / py_[3],
              (best[0] + best[1] + best[2] + best[3]) / (py_[0] + py_[1] + py_[2] + py_[3]));
  // Below 1 the engine is faster: 30 ms against 40 ms gives 0.75. Exactly 1.0 still meets the
  // goal.
  const double dictRatio = best[3] / py_[3];
  std::printf("Dictionary of 100,000 keys (Add, Exists, Item, Keys): %.2fx CPython, goal at most %.2fx: %s\n",
              dictRatio, kDictGoal, dictRatio <= kDictGoal ? "met" : "missed");
  return 0;
}
