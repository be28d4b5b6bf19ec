// Outside calls are never starved by a person's operations: while a person
// starts scans and node choices back to back through the window (F2, a
// double click in the tree, the tool bar's scan button, the rescan that
// arriving lines start while no node is known), an outside client keeps
// calling SendCommand, WaitAnswer, OpenCom and now and then NodeScan. Every call is answered, and a
// call that arrives during an operation runs before the next operation a
// person starts: it waits for the operation it came in and for nothing else.
// The check counts operations, not milliseconds, so it holds on a loaded
// machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "core/AutomationServer.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Operation.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "ui/AutomationWindow.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {

using Clock = std::chrono::steady_clock;
using TCallEvent = zauto::TAutomationServer::TCallEvent;

// What the program did, in the order it did it (main thread only).
struct Event {
  enum Kind { OperationBegan, OperationEnded, CallArrived, CallBegan, CallEnded } kind;
  Clock::time_point at;
};

struct Reply {
  QString member;
  Clock::time_point sent, answered;
  bool ok = false;
  QString error;
};

// One outside client on its own bus connection, calling from its own thread
// one call after the other, as a script in another program would.
class Client {
 public:
  void Start() {
    thread_ = std::thread([this] {
      Run();
      finished_ = true;
    });
  }
  // Its last call needs the program's event loop: the caller lets it run
  // until Finished(), then joins.
  void RequestStop() { stop_ = true; }
  bool Finished() const { return finished_; }
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ~Client() { Join(); }
  bool Created() const { return created_; }
  std::vector<Reply> Replies() {
    std::lock_guard<std::mutex> g(m_);
    return replies_;
  }
  int Answered() {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int>(replies_.size());
  }

 private:
  QDBusMessage Call(QDBusConnection& bus, const QString& service, const QString& path, const char* iface,
                    const char* member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(iface), QString::fromLatin1(member));
    m.setArguments(args);
    Reply r;
    r.member = QString::fromLatin1(member);
    r.sent = Clock::now();
    const QDBusMessage reply = bus.call(m, QDBus::Block, 240000);
    r.answered = Clock::now();
    r.ok = reply.type() == QDBusMessage::ReplyMessage;
    r.error = reply.errorName() + QStringLiteral(" ") + reply.errorMessage();
    std::lock_guard<std::mutex> g(m_);
    replies_.push_back(r);
    return reply;
  }
  void Run() {
    {
      QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("starved"));
      const QDBusMessage made = Call(bus, QString::fromLatin1(zauto::kBusName), QString::fromLatin1(zauto::kFactoryPath),
                                     zauto::kFactoryInterface, "CreateInstance", {});
      if (made.arguments().size() == 2) {
        const QString server = made.arguments().at(0).toString();
        const QString path = qvariant_cast<QDBusObjectPath>(made.arguments().at(1)).path();
        created_ = true;
        for (int n = 0; !stop_; ++n) {
          Call(bus, server, path, zauto::kObjectInterface, "SendCommand", {QStringLiteral("P%1").arg(n)});
          Call(bus, server, path, zauto::kObjectInterface, "WaitAnswer", {1000, 0});
          Call(bus, server, path, zauto::kObjectInterface, "OpenCom", {});
          // Now and then a scan of its own, which rebuilds the tree the
          // person is clicking in.
          if (n % 8 == 7) Call(bus, server, path, zauto::kObjectInterface, "NodeScan", {});
        }
        Call(bus, server, path, zauto::kObjectInterface, "Release", {});
      }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("starved"));
  }
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> created_{false};
  std::atomic<bool> finished_{false};
  std::mutex m_;
  std::vector<Reply> replies_;
};

void WriteUser(const std::string& key, const std::string& name, const std::string& value) {
  zplat::TRegistry r(zplat::RegRoot::CurrentUser);
  ASSERT_TRUE(r.OpenKey(std::string(kSettingsKey) + key, true));
  ASSERT_TRUE(r.WriteString(name, value));
}

QTreeWidgetItem* ItemNamed(TMainForm& form, const QString& text, int after = 0) {
  const auto items = form.TreeItems();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]->text(0) == text) return i + static_cast<std::size_t>(after) < items.size() ? items[i + after] : nullptr;
  return nullptr;
}

TEST(CallsNeverStarved, APersonsScansBackToBackWhileAClientCalls) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
  ztest::TestEnv env;
  ResetProgramRecords();
  const std::string programDir = env.Root() + "/dist/";
  std::filesystem::create_directories(programDir);
  zplat::SetProgramDir(programDir);
  {
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    ASSERT_TRUE(m.OpenKey(kSettingsKey, true));
    m.WriteString("Language", "DE");
  }
  // Two connections on the simulated controller: every scan and every
  // choice of the other connection closes the open one first, with the pump
  // that lets the client's calls in.
  WriteUser("\\Connection", "ComPorts", "3");
  WriteUser("\\Connection\\COM1", "Protocol", SIMPROT_PATH);
  WriteUser("\\Connection\\COM2", "Protocol", SIMPROT_PATH);
  WriteUser("\\Preset", "FirstSteps", "0");
  zplat::SetTimeout("CloseDelay", 30);

  auto form = std::make_unique<TMainForm>(QStringList{});
  TMainFormAutomation automationWindow(form.get());
  SetProgramAutomationWindow(&automationWindow);
  auto server = std::make_unique<zauto::TAutomationServer>(
      [] {
        auto object = CreateProgramVexcomObject();
        object->SetOutsideClient(true);
        return object;
      },
      false);
  ASSERT_TRUE(server->Start());

  std::vector<Event> events;
  int handling = 0, personsOperationsSoFar = 0;
  zplat::SetOperationObserver([&](bool began) {
    events.push_back({began ? Event::OperationBegan : Event::OperationEnded, Clock::now()});
    if (began && handling == 0) ++personsOperationsSoFar;
  });
  server->SetCallObserver([&](TCallEvent e, const QDBusMessage&) {
    events.push_back({e == TCallEvent::Arrived  ? Event::CallArrived
                      : e == TCallEvent::Began ? Event::CallBegan
                                                : Event::CallEnded,
                      Clock::now()});
    if (e == TCallEvent::Began) ++handling;
    if (e == TCallEvent::Ended) --handling;
  });
  struct Unobserve {
    zauto::TAutomationServer* server;
    ~Unobserve() {
      zplat::SetOperationObserver({});
      server->SetCallObserver({});
    }
  } unobserve{server.get()};

  form->show();
  form->ShowFirstTime();
  QApplication::setActiveWindow(form.get());
  Ui::TMainForm* ui = form->Form();
  QToolButton* scanButton = nullptr;
  for (QToolButton* b : ui->ActionToolBar1->findChildren<QToolButton*>())
    if (b->defaultAction() == ui->TerminalKnotensuche1) scanButton = b;
  ASSERT_NE(scanButton, nullptr);

  Client client;
  // However the test ends, the client's last call is answered before it is
  // joined (the answer needs this thread's event loop).
  struct StopClient {
    Client& c;
    ~StopClient() {
      c.RequestStop();
      ztest::WaitFor([this] { return c.Finished(); }, 240000);
      c.Join();
    }
  } stopClient{client};
  client.Start();
  ASSERT_TRUE(ztest::WaitFor([&] { return client.Created(); }, 60000)) << "the creation is answered";

  // The person's operations, one right after the other: nothing in
  // between lets the event loop run, as with F2 held down.
  int started = 0;
  for (int round = 0; round < 40; ++round) {
    switch (round % 4) {
      case 0:
        QTest::keyClick(form.get(), Qt::Key_F2);
        break;
      case 1: {
        // The other connection's item: choosing it reopens.
        QTreeWidgetItem* item = ItemNamed(*form, NodeExplorer.CurrentInterface == 0 ? "COM2" : "COM1", 1);
        ASSERT_NE(item, nullptr);
        QTreeWidget* tree = ui->TreeView1;
        // Through the window system, as a person's two clicks arrive.
        const QPoint at = tree->viewport()->mapTo(form.get(), tree->visualItemRect(item).center());
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, at);
        break;
      }
      case 2:
        QTest::mouseClick(scanButton, Qt::LeftButton);
        break;
      default: {
        // Lines arriving while no node is known: the receive timer rescans.
        // A tick inside another operation takes the lines without a
        // rescan: then they come again.
        const int before = personsOperationsSoFar;
        ASSERT_TRUE(ztest::WaitFor(
            [&] {
              if (personsOperationsSoFar > before) return true;
              if (ZorvanApp->QueuedLines().empty()) {
                ZorvanApp->QueueReceivedLines({"POS 1"});
                form->LastRescanTick -= 2000;
              }
              return false;
            },
            60000))
            << "the rescan";
        break;
      }
    }
    ++started;
  }
  const std::size_t sentDuringTheRun = static_cast<std::size_t>(client.Answered());
  client.RequestStop();
  ASSERT_TRUE(ztest::WaitFor([&] { return client.Finished(); }, 240000)) << "the client's calls are all answered";
  ASSERT_GE(started, 40);

  // Every call was answered (the client has joined: its replies are all in).
  const std::vector<Reply> replies = client.Replies();
  EXPECT_GE(sentDuringTheRun, 20u) << "calls are answered while the person goes on";
  for (const Reply& r : replies) EXPECT_TRUE(r.ok) << r.member.toStdString() << ": " << r.error.toStdString();

  // Calls are handled in the order they arrive: the k-th arrival is the
  // k-th handling. A person's operation is one that began outside the
  // handling of a call.
  std::vector<std::size_t> arrived, began;
  std::vector<bool> personal(events.size(), false);
  int inCall = 0, deferred = 0, personsOperations = 0, running = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    switch (events[i].kind) {
      case Event::CallArrived:
        arrived.push_back(i);
        break;
      case Event::CallBegan:
        began.push_back(i);
        ++inCall;
        break;
      case Event::CallEnded:
        --inCall;
        break;
      case Event::OperationBegan:
        ++running;
        if (inCall == 0) {
          personal[i] = true;
          ++personsOperations;
        }
        break;
      case Event::OperationEnded:
        --running;
        break;
    }
    if (events[i].kind == Event::CallArrived && running > 0) ++deferred;
  }
  ASSERT_EQ(arrived.size(), began.size());
  EXPECT_GE(personsOperations, 40);
  EXPECT_GE(deferred, 10) << "calls came in during the person's operations";
  double longestWaitMs = 0;
  for (std::size_t k = 0; k < arrived.size(); ++k) {
    int later = 0;
    double laterMs = 0;
    for (std::size_t i = arrived[k] + 1; i < began[k]; ++i) {
      if (!personal[i]) continue;
      ++later;
      // The time that operation took (up to its end, or to the call).
      int depth = 0;
      std::size_t end = i + 1;
      for (; end < events.size(); ++end) {
        if (events[end].kind == Event::OperationBegan) ++depth;
        if (events[end].kind == Event::OperationEnded && depth-- == 0) break;
      }
      laterMs += std::chrono::duration<double, std::milli>(events[std::min(end, began[k])].at - events[i].at).count();
    }
    longestWaitMs = std::max(
        longestWaitMs, std::chrono::duration<double, std::milli>(events[began[k]].at - events[arrived[k]].at).count());
    EXPECT_EQ(later, 0) << "call " << k << " waited through " << later << " operations started after it came ("
                        << laterMs << " ms of them)";
  }
  std::printf("%zu calls, %d of them during an operation, %d operations of the person; longest wait %.0f ms\n",
              arrived.size(), deferred, personsOperations, longestWaitMs);

  SetProgramAutomationWindow(nullptr);
  ResetProgramRecords();
}

}  // namespace
