// The automation server in the test process, on its own connection to the
// test's private bus: error mapping, properties, single use, switches.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QVariantMap>
#include <memory>

#include "TestEnv.h"
#include "core/AutomationServer.h"
#include "core/VexcomClass.h"

namespace {

class ThrowingWindow : public TAutomationWindow {
 public:
  void ShowOnline() override {}
  void ShowOffline(int32_t) override {}
  void RepaintNow() override {}
  void WriteHistory(const std::string& text) override {
    if (text == "fail") throw TAutomationError("Historie voll");
    // An int has no message and no exception base class, so only a catch-all handler can turn it
    // into a reply.
    if (text == "odd") throw 42;
  }
  bool NodeSearchEnabled() const override { return true; }
  void SetNodeSearchEnabled(bool) override {}
  void ScanNodes(bool) override {}
  void ConnectFirstNodeOf(const std::string&) override {}
  void SetStatusSimpleText(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowExceptionBox(const std::string&) override {}
  void ShellOpen(const std::string&) override {}
};

// Server and client share one thread but use two bus connections: the server answers on serverBus,
// the tests call through sessionBus(). A request is therefore handled only while this thread runs
// its event loop.
class Server : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
    // A connection under its own name has its own unique bus name, so the calls really travel over
    // the bus and the server sees a foreign sender.
    serverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "srv"));
    // The lambda runs for a creation, not here. The null first argument means the objects have no
    // application object, which the BinRequest check relies on; the window they get is the
    // fixture's.
    server = std::make_unique<zauto::TAutomationServer>(
        [this] { return std::make_unique<TVexcomClassImpl>(nullptr, &window); }, false, *serverBus);
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(server->ClassObjectRegistered());
  }
  void TearDown() override {
    // The server was given *serverBus, so it goes first. Qt keeps a named connection open until
    // disconnectFromBus, even when the last handle is gone; without that call the next test would
    // get this old connection again under "srv".
    server.reset();
    serverBus.reset();
    QDBusConnection::disconnectFromBus("srv");
  }
  // Calls without blocking the thread that serves them.
  QDBusMessage Call(QDBusMessage m) {
    // A blocking call would stop the very thread that has to produce the answer, and would end in
    // a timeout. If the wait runs out, reply() yields an invalid message, which fails the checks
    // on type and error name.
    QDBusPendingCall p = QDBusConnection::sessionBus().asyncCall(m, ztest::kWaitMs);
    ztest::WaitFor([&] { return p.isFinished(); });
    return p.reply();
  }
  // Goes to the well-known name. The reply carries the unique name of the server and the path of
  // the new object, and later calls use these two.
  QDBusMessage Create() {
    return Call(QDBusMessage::createMethodCall(zauto::kBusName, zauto::kFactoryPath, zauto::kFactoryInterface,
                                               "CreateInstance"));
  }
  ztest::TestEnv env;
  // Declared before server, so it is also destroyed after it: the objects the server makes are
  // handed its address.
  ThrowingWindow window;
  std::unique_ptr<QDBusConnection> serverBus;
  std::unique_ptr<zauto::TAutomationServer> server;
};

TEST_F(Server, ErrorsPropertiesAndSingleUse) {
  const QDBusMessage created = Create();
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << created.errorMessage().toStdString();
  const QString srv = created.arguments().at(0).toString();
  const QString path = qvariant_cast<QDBusObjectPath>(created.arguments().at(1)).path();
  EXPECT_EQ(srv, serverBus->baseService());
  EXPECT_EQ(server->ObjectCount(), 1);
  // The creation has used up the class object, which SetUp saw registered.
  EXPECT_FALSE(server->ClassObjectRegistered());

  // The factory serves once; the next creation goes elsewhere.
  const QDBusMessage again = Call(QDBusMessage::createMethodCall(srv, zauto::kFactoryPath, zauto::kFactoryInterface,
                                                                 "CreateInstance"));
  // The request went to the unique name, so it is this same server that refuses; kBusName would
  // lead to whoever owns that name by then.
  EXPECT_EQ(again.type(), QDBusMessage::ErrorMessage);

  auto member = [&](const char* name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(srv, path, zauto::kObjectInterface, name);
    m.setArguments(args);
    return Call(m);
  };
  // An error inside a member: the automation error with the message.
  QDBusMessage r = member("WriteToHistory", {QString("fail")});
  EXPECT_EQ(r.errorName(), zauto::kErrorName);
  EXPECT_EQ(r.errorMessage(), "Historie voll");
  r = member("WriteToHistory", {QString("odd")});
  EXPECT_EQ(r.errorName(), zauto::kErrorName);
  // The thrown 42 offers no text to compare, so the test asks only that the client gets some
  // message.
  EXPECT_FALSE(r.errorMessage().isEmpty());
  // The same object still works after two failed calls.
  EXPECT_EQ(member("WriteToHistory", {QString("ok")}).type(), QDBusMessage::ReplyMessage);
  // Without the application object the members that need it fail cleanly.
  EXPECT_EQ(member("BinRequest", {10}).errorName(), zauto::kErrorName);

  QDBusMessage all = QDBusMessage::createMethodCall(srv, path, "org.freedesktop.DBus.Properties", "GetAll");
  all << QString(zauto::kObjectInterface);
  r = Call(all);
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
  const QVariantMap props = qdbus_cast<QVariantMap>(r.arguments().at(0));
  EXPECT_EQ(props.size(), 3);
  EXPECT_EQ(props.value("BinTimecode").toInt(), 0);
  QDBusMessage set = QDBusMessage::createMethodCall(srv, path, "org.freedesktop.DBus.Properties", "Set");
  // Set expects a variant as its third argument. The QDBusVariant wrapper sends one; a bare 5
  // would go out as a plain integer and not match the signature.
  set << QString(zauto::kObjectInterface) << QString("BinVal1") << QVariant::fromValue(QDBusVariant(5));
  EXPECT_EQ(Call(set).errorName(), "org.freedesktop.DBus.Error.PropertyReadOnly");

  EXPECT_EQ(member("Release", {}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->ObjectCount(), 0);
  EXPECT_TRUE(server->CloseAllowed());  // nothing alive: no question
  // The first Release removed the object from its path, so a second one finds nothing there and
  // must not lower the count again.
  EXPECT_EQ(member("Release", {}).errorName(), "org.freedesktop.DBus.Error.UnknownObject");
}

// An object answers its creator only; the property calls check the
// interface they name.
TEST_F(Server, ObjectsBelongToTheirCreator) {
  const QDBusMessage created = Create();
  ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << created.errorMessage().toStdString();
  const QString srv = created.arguments().at(0).toString();
  const QString path = qvariant_cast<QDBusObjectPath>(created.arguments().at(1)).path();
  // Same process and thread, but another unique name: the creator is told apart by its bus
  // connection, not by its process.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "intruder");
  ASSERT_TRUE(other.isConnected());
  auto callFrom = [&](QDBusConnection& bus, const QString& iface, const char* name, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(srv, path, iface, name);
    m.setArguments(args);
    QDBusPendingCall p = bus.asyncCall(m, ztest::kWaitMs);
    ztest::WaitFor([&] { return p.isFinished(); });
    return p.reply();
  };
  const QString ifc = zauto::kObjectInterface;
  const QString props = "org.freedesktop.DBus.Properties";
  const char* const denied = "org.freedesktop.DBus.Error.AccessDenied";
  QDBusConnection mine = QDBusConnection::sessionBus();
  // The text "ok" succeeds for the creator below, so the sender alone causes this refusal.
  EXPECT_EQ(callFrom(other, ifc, "WriteToHistory", {QString("ok")}).errorName(), denied);
  EXPECT_EQ(callFrom(other, props, "Get", {ifc, QString("BinVal1")}).errorName(), denied);
  EXPECT_EQ(callFrom(other, ifc, "Release", {}).errorName(), denied);
  // The refused Release has left the object alive.
  EXPECT_EQ(server->ObjectCount(), 1);
  EXPECT_EQ(callFrom(mine, ifc, "WriteToHistory", {QString("ok")}).type(), QDBusMessage::ReplyMessage);

  const char* const unknownIface = "org.freedesktop.DBus.Error.UnknownInterface";
  // Sent by the creator, so the ownership check passes and the interface name decides.
  EXPECT_EQ(callFrom(mine, props, "Get", {QString("org.example.Other"), QString("BinVal1")}).errorName(),
            unknownIface);
  EXPECT_EQ(callFrom(mine, props, "GetAll", {QString("org.example.Other")}).errorName(), unknownIface);
  EXPECT_EQ(callFrom(mine, props, "Get", {ifc, QString("BinVal1")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(callFrom(mine, props, "Get", {QString(), QString("BinVal1")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(callFrom(mine, props, "GetAll", {QString()}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(callFrom(mine, ifc, "Release", {}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(server->ObjectCount(), 0);
  QDBusConnection::disconnectFromBus("intruder");
}

TEST_F(Server, CallsWaitWhileTheWindowHoldsTheServer) {
  server->Hold(true);
  // Sent directly because Create() would wait for an answer that the hold keeps back.
  QDBusPendingCall p = QDBusConnection::sessionBus().asyncCall(
      QDBusMessage::createMethodCall(zauto::kBusName, zauto::kFactoryPath, zauto::kFactoryInterface, "CreateInstance"),
      ztest::kWaitMs);
  // The creation has reached the server once a later call of this client,
  // one that is never held, is answered.
  const QDBusMessage looked = Call(QDBusMessage::createMethodCall(zauto::kBusName, zauto::kFactoryPath,
                                                                  "org.freedesktop.DBus.Introspectable", "Introspect"));
  EXPECT_EQ(looked.type(), QDBusMessage::ReplyMessage) << looked.errorMessage().toStdString();
  // The bus keeps the order of messages between two connections, so the answered Introspect proves
  // that the creation had arrived before it.
  EXPECT_FALSE(p.isFinished()) << "held: the call waits";
  EXPECT_EQ(server->ObjectCount(), 0);
  server->Hold(false);
  ASSERT_TRUE(ztest::WaitFor([&] { return p.isFinished(); }));
  EXPECT_EQ(p.reply().type(), QDBusMessage::ReplyMessage);
  // The waiting call was carried out once after the hold ended, without being sent again.
  EXPECT_EQ(server->ObjectCount(), 1);
}

TEST_F(Server, CloseQuestionWhileObjectsLive) {
  ASSERT_EQ(Create().type(), QDBusMessage::ReplyMessage);
  // The checks below count and index the log, so it must hold only the boxes of this test.
  zplat::ClearDialogLog();
  // The answer is queued first because CloseAllowed returns only once its question is answered.
  env.QueueButton(zplat::IDNO);
  EXPECT_FALSE(server->CloseAllowed());
  env.QueueButton(zplat::IDYES);
  EXPECT_TRUE(server->CloseAllowed());
  // Two calls gave two boxes: an earlier answer is not remembered.
  ASSERT_EQ(env.Dialogs().size(), 2u);
  const zplat::DialogRequest& q = env.Dialogs()[0].request;
  EXPECT_EQ(q.icon, zplat::MsgIcon::Warning);
  EXPECT_EQ(q.buttons, zplat::MsgButtons::YesNo);
  // With No as the default, pressing Enter alone keeps the program running for its clients.
  EXPECT_EQ(q.defaultButton, zplat::IDNO);
}

// One command line and the four flags it must give, in the order RegServer, UnregServer,
// Automation, Embedding.
struct SwitchCase {
  QStringList args;
  bool reg, unreg, automation, embedding;
};

TEST(Switches, SlashOrDashAnyCaseWholeWord) {
  // The last row shows that "/E" does not count as a short form of "/embedding" and that a switch
  // is found behind other arguments.
  const SwitchCase cases[] = {
      {{"/REGSERVER"}, true, false, false, false},
      {{"-regserver"}, true, false, false, false},
      {{"/UnRegServer"}, false, true, false, false},
      {{"-Automation"}, false, false, true, false},
      {{"/embedding"}, false, false, false, true},
      {{"REGSERVER"}, false, false, false, false},     // no "/" or "-"
      {{"/REGSERVERX"}, false, false, false, false},   // not the word
      {{"/ENG", "/H", "file.mcl"}, false, false, false, false},
      {{"/E", "/Automation", "/run:x.vbs"}, false, false, true, false},
  };
  for (const SwitchCase& c : cases) {
    const zauto::TAutomationSwitches s = zauto::ParseAutomationSwitches(c.args);
    EXPECT_EQ(s.RegServer, c.reg) << c.args.join(' ').toStdString();
    EXPECT_EQ(s.UnregServer, c.unreg) << c.args.join(' ').toStdString();
    EXPECT_EQ(s.Automation, c.automation) << c.args.join(' ').toStdString();
    EXPECT_EQ(s.Embedding, c.embedding) << c.args.join(' ').toStdString();
  }
}

TEST(Registration, ServiceFileInDataHome) {
  ztest::TestEnv env;
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  EXPECT_EQ(zauto::ServiceFilePath(), data + "/dbus-1/services/com.kestrowan.Zorvan4.VexcomClass.service");
  // A path with a quote and a backslash stays one argument.
  ASSERT_TRUE(zauto::RegisterServer("/opt/a \"b\"\\c/Zorvan4"));
  QFile f(zauto::ServiceFilePath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Without the C++ escapes the line reads Exec="/opt/a \"b\"\\c/Zorvan4" /Automation. The outer
  // quotes hold the space inside the path, each inner quote and backslash gets a backslash, and
  // the switch stays outside as a second argument.
  EXPECT_TRUE(f.readAll().contains("Exec=\"/opt/a \\\"b\\\"\\\\c/Zorvan4\" /Automation\n"));
  EXPECT_TRUE(zauto::UnregisterServer());
  EXPECT_FALSE(QFile::exists(zauto::ServiceFilePath()));
  // Removing a registration that is already gone counts as success.
  EXPECT_TRUE(zauto::UnregisterServer());
  // Only the path is computed while the variable is unset. Registering here would write into the
  // real home directory, so keep such calls outside this stretch.
  qunsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(zauto::ServiceFilePath().startsWith(QDir::homePath() + "/.local/share/dbus-1/services/"));
  qputenv("XDG_DATA_HOME", data.toUtf8());
}

}  // namespace
