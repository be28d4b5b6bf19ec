// Trace relay throughput and automation round trip; see CMakeLists.txt.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeMainWindow.h"
#include "SimProtControl.h"
#include "core/AutomationServer.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Messages.h"
#include "platform/Registry.h"
#include "shared/Messages.h"

namespace {

// Takes the place of a controller form: it tells the app which trace is wanted and counts what
// comes back. The benchmarks read the counts while they process events.
class Counter : public TControllerTypBasisForm {
 public:
  // Start and Stop fill request before they send WM_ZV_TRACE_REQUEST, so the mode handed out here
  // is the new one.
  void GetTraceMode(TTraceMode& mode) override {
    mode = request;
    mode.SamplePeriod = request.SamplePeriod;
  }
  void TraceSample(int32_t v1, int32_t v2, int32_t code) override {
    // Three zeros are counted as a timeout, so they do not add to the sample count that the
    // benchmarks wait for.
    if (v1 == 0 && v2 == 0 && code == 0) ++timeouts;
    else ++samples;
  }
  TTraceMode request;
  long samples = 0, timeouts = 0;
};

struct Relay {
  FakeMainWindow port;
  std::unique_ptr<TZorvanApp> app;
  Counter* form = nullptr;
  bool Open() {
    app = MakeAppOn(port);
    NodeExplorer.InterfaceCount = 1;
    SimProtInterface(0, "COM1", 1);
    if (app->OpenConnection(0, 0, false) != TOpenResult::Connected) return false;
    form = new Counter;
    app->AttachControllerForm(form);
    return true;
  }
  void Start(int buffer, int sampletime, double period) {
    form->request.Running = 1;
    form->request.Buffer = buffer;
    form->request.Sampletime = sampletime;
    form->request.SamplePeriod = period;
    app->HandleMessage(WM_ZV_TRACE_REQUEST, 0, 0);
  }
  void Stop() {
    form->request.Running = 0;
    app->HandleMessage(WM_ZV_TRACE_REQUEST, 0, 0);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ~Relay() {
    DestroyApp(&port, app);
  }
};

// Block mode: the controller answers each request with a block at once, so
// this is the relay's own rate (message delivery, read, hand-on).
void BM_TraceRelayBlock(benchmark::State& state) {
  Relay r;
  if (!r.Open()) {
    state.SkipWithError("simulated controller not loaded");
    return;
  }
  r.Start(static_cast<int>(state.range(0)), 1, 1.0);
  // Samples that arrived during Start are left out of the processed items.
  long before = r.form->samples;
  for (auto _ : state) {
    // The target starts from the present count, so samples beyond the last target are not credited
    // to this iteration. The wait ends on the count alone and has no time limit.
    const long target = r.form->samples + 10000;
    while (r.form->samples < target) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Uses the samples really received, which can exceed 10000 per iteration when a block passes the
  // target.
  state.SetItemsProcessed(r.form->samples - before);
  state.counters["timeouts"] = static_cast<double>(r.form->timeouts);
  r.Stop();
}
// The argument is the trace buffer size handed to Start.
BENCHMARK(BM_TraceRelayBlock)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Single samples, controller-timed: one request per sample.
void BM_TraceRelaySingle(benchmark::State& state) {
  Relay r;
  if (!r.Open()) {
    state.SkipWithError("simulated controller not loaded");
    return;
  }
  r.Start(1, 1, 1.0);
  long before = r.form->samples;
  for (auto _ : state) {
    // A smaller target than in block mode, since each sample costs a request of its own.
    const long target = r.form->samples + 2000;
    while (r.form->samples < target) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  state.SetItemsProcessed(r.form->samples - before);
  r.Stop();
}
BENCHMARK(BM_TraceRelaySingle)->Unit(benchmark::kMillisecond);

// PC-timed: the pacer requests every Sampletime ms. "kept_up" is the share
// of pacer periods that produced a sample (1.0 = no period lost).
void BM_TraceRelayPaced(benchmark::State& state) {
  Relay r;
  if (!r.Open()) {
    state.SkipWithError("simulated controller not loaded");
    return;
  }
  const int st = static_cast<int>(state.range(0));
  double periods = 0;
  long samples = 0;
  for (auto _ : state) {
    // Read before Start, because here each iteration starts and stops the trace itself and its
    // first samples belong to the count.
    const long before = r.form->samples;
    r.Start(1, st, 1.0);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    samples += r.form->samples - before;
    // Uses the time really elapsed, not the nominal second: 1000 ms at a Sampletime of 5 are 200
    // periods, so 190 samples give a kept_up of 0.95.
    periods += static_cast<double>(t.elapsed()) / st;
    // Comes after both sums, so samples delivered while stopping count neither as samples nor as
    // periods.
    r.Stop();
  }
  state.SetItemsProcessed(samples);
  state.counters["kept_up"] = periods > 0 ? static_cast<double>(samples) / periods : 0;
}
// Each iteration lasts over a second, so the number is fixed at two instead of being left to the
// library.
BENCHMARK(BM_TraceRelayPaced)->Arg(2)->Arg(5)->Arg(10)->Iterations(2)->Unit(benchmark::kMillisecond);

// The controller's own answer time as the program sees it (no bus).
void BM_CommandRoundTripInProgram(benchmark::State& state) {
  Relay r;
  if (!r.Open()) {
    state.SkipWithError("simulated controller not loaded");
    return;
  }
  // No trace runs here, so the counter form is detached before the first command.
  r.app->AttachControllerForm(nullptr);
  std::string answer;
  for (auto _ : state) {
    r.app->SendToController("VER");
    if (r.app->WaitForAnswer(1000, 0, answer) != 1) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_CommandRoundTripInProgram)->Unit(benchmark::kMicrosecond);

// The same exchange from another program: SendCommand + WaitAnswer over the
// session bus to a running Zorvan4.
struct Program {
  QProcess proc;
  QString server, path;
  bool Start() {
    if (!QDBusConnection::sessionBus().isConnected()) return false;
    // ZORVAN_DIST names another program folder (an older build, to compare).
    const QString dist = qEnvironmentVariableIsEmpty("ZORVAN_DIST") ? QStringLiteral(ZORVAN_DIST_DIR)
                                                                    : qEnvironmentVariable("ZORVAN_DIST");
    proc.setProgram(dist + QStringLiteral("/Zorvan4"));
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(zauto::kBusName).value()) {
      if (t.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QDBusMessage m = QDBusMessage::createMethodCall(zauto::kBusName, zauto::kFactoryPath, zauto::kFactoryInterface,
                                                    QStringLiteral("CreateInstance"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
    if (reply.arguments().size() != 2) return false;
    server = reply.arguments().at(0).toString();
    path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    return true;
  }
  QDBusMessage Call(const char* member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(server, path, zauto::kObjectInterface, QString::fromLatin1(member));
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
  }
  ~Program() {
    if (proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(5000);
    }
  }
};

void BM_CommandRoundTripOverBus(benchmark::State& state) {
  // The library may call this function several times to find its iteration count. Each call starts
  // its own program, but outside the timed loop.
  Program p;
  if (!p.Start()) {
    state.SkipWithError("Zorvan4 not reachable on a session bus");
    return;
  }
  for (auto _ : state) {
    p.Call("SendCommand", {QStringLiteral("VER")});
    // One iteration is two bus calls, so the time includes the bus's share twice.
    const QDBusMessage r = p.Call("WaitAnswer", {1000, 0});
    if (r.arguments().isEmpty() || r.arguments().at(0).toString() != QLatin1String("OK:VER"))
      state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_CommandRoundTripOverBus)->Unit(benchmark::kMicrosecond);

// One member call over the bus that does no work of its own: the bus's and
// the server's share of every call.
void BM_MemberCallOverBus(benchmark::State& state) {
  Program p;
  if (!p.Start()) {
    state.SkipWithError("Zorvan4 not reachable on a session bus");
    return;
  }
  for (auto _ : state) {
    const QDBusMessage r = p.Call("BinVal1", {});
    if (r.type() != QDBusMessage::ReplyMessage) state.SkipWithError("no reply");
  }
}
BENCHMARK(BM_MemberCallOverBus)->Unit(benchmark::kMicrosecond);

// The peer of the ratio below: a trivial service in a process of its own,
// on the same bus and with the same Qt D-Bus machinery as Zorvan4, that
// answers SendCommand with nothing and WaitAnswer with a text at once.
constexpr const char* kEchoName = "com.kestrowan.BenchEcho";
constexpr const char* kEchoPath = "/echo";
constexpr const char* kEchoSwitch = "--bench-echo-service";
std::string g_self;  // this program, for starting the echo service

class Echo : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QDBusMessage reply = message.createReply();
    if (message.member() == QLatin1String("WaitAnswer")) reply << QStringLiteral("OK:VER");
    connection.send(reply);
    return true;
  }
  QString introspect(const QString&) const override { return QString(); }
};

int RunEchoService(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Echo echo;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(QString::fromLatin1(kEchoPath), &echo) ||
      !bus.registerService(QString::fromLatin1(kEchoName)))
    return 1;
  return app.exec();
}

struct EchoService {
  QProcess proc;
  bool Start() {
    proc.setProgram(QString::fromStdString(g_self));
    proc.setArguments({QString::fromLatin1(kEchoSwitch)});
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start();
    if (!proc.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kEchoName)).value()) {
      if (t.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  QDBusMessage Call(const char* member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kEchoName), QString::fromLatin1(kEchoPath),
                                                    zauto::kObjectInterface, QString::fromLatin1(member));
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
  }
  ~EchoService() {
    if (proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(5000);
    }
  }
};

// CPU time in ns of all threads of a process so far.
double ProcessCpuNs(qint64 pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    if (FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r")) {
      unsigned long long run = 0;
      if (std::fscanf(f, "%llu", &run) == 1) total += static_cast<double>(run);
      std::fclose(f);
    }
  }
  return total;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// SendCommand + WaitAnswer to Zorvan4 against the same two calls to the
// trivial service, in alternating batches of one run, so that the load of
// the machine weighs on both alike. "ratio" is the median batch time of
// Zorvan4 over that of the trivial service; goal: at most 1.2.
void BM_AutomationRoundTripRatio(benchmark::State& state) {
  Program p;
  EchoService echo;
  if (!p.Start() || !echo.Start()) {
    state.SkipWithError("Zorvan4 or the echo service not reachable on a session bus");
    return;
  }
  constexpr int kPerBatch = 200;
  std::vector<double> ours, bare;
  double ourCpu = 0, bareCpu = 0;
  auto batch = [&](auto&& call, qint64 pid, double& cpu) {
    const double c0 = ProcessCpuNs(pid);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kPerBatch; ++i)
      if (!call()) return -1.0;
    const double us = static_cast<double>(t.nsecsElapsed()) / 1000.0 / kPerBatch;
    cpu += (ProcessCpuNs(pid) - c0) / 1000.0 / kPerBatch;
    return us;
  };
  auto zorvan = [&] {
    p.Call("SendCommand", {QStringLiteral("VER")});
    const QDBusMessage r = p.Call("WaitAnswer", {1000, 0});
    return !r.arguments().isEmpty() && r.arguments().at(0).toString() == QLatin1String("OK:VER");
  };
  auto trivial = [&] {
    echo.Call("SendCommand", {QStringLiteral("VER")});
    const QDBusMessage r = echo.Call("WaitAnswer", {1000, 0});
    return !r.arguments().isEmpty();
  };
  // Both warm before anything counts.
  double warm = 0;
  batch(zorvan, p.proc.processId(), warm);
  batch(trivial, echo.proc.processId(), warm);
  int batches = 0;
  for (auto _ : state) {
    const double a = batch(zorvan, p.proc.processId(), ourCpu), b = batch(trivial, echo.proc.processId(), bareCpu);
    ++batches;
    if (a < 0 || b < 0) {
      state.SkipWithError("no answer");
      return;
    }
    ours.push_back(a);
    bare.push_back(b);
  }
  const double o = Median(ours), b = Median(bare);
  state.counters["zorvan_us"] = o;
  state.counters["bare_us"] = b;
  state.counters["ratio"] = b > 0 ? o / b : 0;
  // The servers' own CPU time per round trip (all their threads).
  state.counters["zorvan_cpu_us"] = batches ? ourCpu / batches : 0;
  state.counters["bare_cpu_us"] = batches ? bareCpu / batches : 0;
  std::printf("SendCommand + WaitAnswer: %.1f us, two calls to a trivial service: %.1f us, ratio %.2f (goal: at most 1.2)\n",
              o, b, b > 0 ? o / b : 0.0);
}
BENCHMARK(BM_AutomationRoundTripRatio)->Iterations(40)->Unit(benchmark::kMillisecond);

// Points settings, data and ports at a temporary directory and fills in the registry values for
// the run. The Zorvan4 processes started later inherit this environment, so they see the same
// set-up as the benchmark itself.
void Surroundings(QTemporaryDir& dir) {
  const QByteArray root = dir.path().toUtf8();
  for (const char* sub : {"/reg", "/data", "/config", "/ports", "/cache"}) QDir().mkpath(dir.path() + sub);
  setenv("ZORVAN_REGISTRY_DIR", (root + "/reg").constData(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
  setenv("ZORVAN_PORTS_DIR", (root + "/ports").constData(), 1);
  setenv("ZORVAN_DIALOG_LOG", (root + "/dialogs.log").constData(), 1);
  // Qt reads this when QApplication is constructed, so this function has to run before that.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string key = "Software\\Kestrowan\\Axiscope\\4.0";
  zplat::TRegistry machine(zplat::RegRoot::LocalMachine);
  machine.OpenKey(key, true);
  machine.WriteString("Language", "DE");
  machine.CloseKey();
  zplat::TRegistry user(zplat::RegRoot::CurrentUser);
  user.OpenKey(key + "\\Preset", true);
  user.WriteString("FirstSteps", "0");
  user.CloseKey();
  user.OpenKey(key + "\\Connection\\COM1", true);
  // Makes the simulated controller the protocol module of COM1, the port that Relay opens.
  user.WriteString("Protocol", SIMPROT_PATH);
  user.CloseKey();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kEchoSwitch) return RunEchoService(argc, argv);
  g_self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Never on the user's own bus: run again under a private one.
  if (!std::getenv("ZORVAN_BENCH_PRIVATE_BUS")) {
    setenv("ZORVAN_BENCH_PRIVATE_BUS", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), argv[0]};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    // No dbus-run-session: run without a bus (the bus benchmark skips).
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  QTemporaryDir dir;
  Surroundings(dir);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
