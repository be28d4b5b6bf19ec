// Outside calls never run inside another operation of the program: calls
// that arrive while the start-up scan, a node choice or another call lets
// events through (opening a connection pumps for a while) wait and are
// carried out one at a time, in order. The creation is sent during the
// start-up scan; then many scans, node choices and commands, fired while the
// program scans and chooses, are all answered, and the program lives on. Built with
// ZORVAN_SANITIZE=address this also shows that nothing touches freed memory.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <memory>
#include <vector>

#include "AutomationBus.h"
#include "TestEnv.h"
#include "core/AutomationServer.h"
#include "platform/Registry.h"

namespace {

TEST(AutomationReentry, CallsDuringTheStartUpScanAndNodeChoicesWaitTheirTurn) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
  auto env = std::make_unique<ztest::TestEnv>();
  auto zorvan = std::make_unique<ZorvanUnderTest>(*env);
  {
    // Four connections on the simulated plug-in: the scan and every node
    // choice that switches between them close the open one first, with the
    // pump that lets events through.
    zplat::TRegistry user(zplat::RegRoot::CurrentUser);
    const std::string key = "Software\\Kestrowan\\Axiscope\\4.0\\Connection";
    ASSERT_TRUE(user.OpenKey(key, true));
    user.WriteString("ComPorts", "15");
    user.CloseKey();
    for (const char* com : {"\\COM2", "\\COM3", "\\COM4"}) {
      ASSERT_TRUE(user.OpenKey(key + com, true));
      user.WriteString("Protocol", SIMPROT_PATH);
      user.CloseKey();
    }
  }
  zorvan->SetEnv("ZORVAN_TIMEOUTS", "CloseDelay=300");
  ASSERT_TRUE(zorvan->Launch());

  // The class object is on the bus before the main window's first showing.
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  QString server;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        server = bus->serviceOwner(zauto::kBusName).value();
        return !server.isEmpty() || !zorvan->Running();
      }));
  ASSERT_FALSE(server.isEmpty());

  std::vector<QDBusPendingCall> calls;
  std::vector<QString> what;
  auto fire = [&](const QString& path, const QString& iface, const QString& member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(server, path, iface, member);
    m.setArguments(args);
    calls.push_back(QDBusConnection::sessionBus().asyncCall(m, 240000));
    what.push_back(member);
  };
  // A client uses its object once the creation has answered (the program
  // answers it only after the operation it arrived in).
  fire(zauto::kFactoryPath, zauto::kFactoryInterface, "CreateInstance", {});
  ASSERT_TRUE(ztest::WaitFor([&] { return calls[0].isFinished() || !zorvan->Running(); }, 60000));
  ASSERT_EQ(calls[0].reply().type(), QDBusMessage::ReplyMessage) << calls[0].reply().errorMessage().toStdString();
  const QString object = qvariant_cast<QDBusObjectPath>(calls[0].reply().arguments().value(1)).path();
  // Scans, choices of both connections and commands, one after another
  // without waiting for the answers, so they arrive while the program
  // scans, chooses and reopens.
  for (int i = 0; i < 72 && zorvan->Running(); ++i) {
    switch (i % 4) {
      case 0: fire(object, zauto::kObjectInterface, "NodeScan", {}); break;
      case 1: fire(object, zauto::kObjectInterface, "SelectInterfaceNo", {1 + (i / 4) % 4}); break;
      case 2: fire(object, zauto::kObjectInterface, "SendCommand", {QString("VER")}); break;
      default: fire(object, zauto::kObjectInterface, "SelectInterfaceNo", {1 + (i / 4 + 2) % 4}); break;
    }
    ztest::ProcessPending();
  }
  ASSERT_GT(calls.size(), 20u);
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        for (const QDBusPendingCall& c : calls)
          if (!c.isFinished()) return false;
        return true;
      },
      240000))
      << "every call is answered";
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].reply().type(), QDBusMessage::ReplyMessage)
        << i << " " << what[i].toStdString() << ": " << calls[i].reply().errorName().toStdString() << " "
        << calls[i].reply().errorMessage().toStdString();
  EXPECT_TRUE(zorvan->Running()) << "the program is alive";
  // No scan ran inside another: every scan of a connection follows its
  // own opening (a scan inside the pump of an opening would scan on
  // without opening, over a tree that the outer scan still fills).
  const QStringList log = zorvan->SimLog().split('\n', Qt::SkipEmptyParts);
  int scans = 0, nested = 0;
  bool openedSinceScan = false;
  for (const QString& line : log) {
    if (line.startsWith("kvInitMotionCom(")) openedSinceScan = true;
    if (line.startsWith("kvScanMotionNode(")) {
      ++scans;
      if (!openedSinceScan) ++nested;
      openedSinceScan = false;
    }
  }
  EXPECT_GT(scans, 4);
  EXPECT_EQ(nested, 0) << zorvan->SimLog().toStdString();

  // And it still works: a command and its answer.
  QDBusMessage send = QDBusMessage::createMethodCall(server, object, zauto::kObjectInterface, "SendCommand");
  send << QString("GSN");
  EXPECT_EQ(QDBusConnection::sessionBus().call(send, QDBus::Block, 30000).type(), QDBusMessage::ReplyMessage);
  QDBusMessage wait = QDBusMessage::createMethodCall(server, object, zauto::kObjectInterface, "WaitAnswer");
  wait << 2000 << 0;
  // The answers to the commands above that nobody waited for come first.
  QString answer;
  for (int i = 0; i < static_cast<int>(calls.size()) && answer != "OK:GSN"; ++i) {
    const QDBusMessage r = QDBusConnection::sessionBus().call(wait, QDBus::Block, 30000);
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
    answer = r.arguments().value(0).toString();
    if (answer.isEmpty()) break;
  }
  EXPECT_EQ(answer, "OK:GSN");

  zorvan.reset();
  ztest::WaitFor([] { return !NameHasOwner(zauto::kBusName) && !NameHasOwner("com.kestrowan.Zorvan4"); });
}

}  // namespace
