// Other programs drive the running Zorvan4 through the session bus: the
// class object, the automation object's members against the simulated
// controller, object lifetime, the registration switches and the closing
// question. Each test runs its own Zorvan4 under the private bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <vector>
#include <memory>

#include "AutomationBus.h"
#include "TestEnv.h"
#include "core/AutomationServer.h"

namespace {

const char* const kVexcomName = "com.kestrowan.Zorvan4.VexcomClass";
const char* const kErrorName = "com.kestrowan.Zorvan4.VexcomClass.Error";

class AutomationBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a private session bus";
    env = std::make_unique<ztest::TestEnv>();
    zorvan = std::make_unique<ZorvanUnderTest>(*env);
  }
  void TearDown() override {
    zorvan.reset();
    // The next test's program must be able to take the names.
    ztest::WaitFor([] { return !NameHasOwner(kVexcomName) && !NameHasOwner("com.kestrowan.Zorvan4"); });
    env.reset();
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string p = env->Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<ZorvanUnderTest> zorvan;
};

TEST_F(AutomationBus, OutsideProgramWorksTheSimulatedController) {
  ASSERT_TRUE(zorvan->Start());
  AutomationClient mc;
  ASSERT_TRUE(mc.Create()) << mc.LastError.toStdString();
  EXPECT_TRUE(mc.ObjectPath().startsWith("/com/kestrowan/Zorvan4/VexcomClass/"));
  // Single use: the class object gives up its name after one creation.
  EXPECT_TRUE(ztest::WaitFor([] { return !NameHasOwner(kVexcomName); }));

  // Commands and answers.
  EXPECT_EQ(mc.Call("SendCommand", {QString("VER")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "OK:VER");
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(mc.Value("WaitAnswer", {200, 0}).toString(), "");
  EXPECT_GE(t.elapsed(), 190);

  // Binary exchanges: each object keeps its own values.
  EXPECT_EQ(mc.Property("BinVal1").toInt(), 0);
  EXPECT_EQ(mc.Value("BinRequest", {20000}).toInt(), 1);
  const int v1 = mc.Property("BinVal1").toInt();
  EXPECT_NE(v1, 0);
  EXPECT_EQ(mc.Property("BinVal2").toInt(), -v1);
  EXPECT_EQ(mc.Property("BinTimecode").toInt(), 1);
  EXPECT_EQ(mc.Call("SetBinMode", {5, 6}).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->SimLog().contains("kvSendMotionBinMode(5,6,0,0,0,0)"));
  for (const char* p : {"BinVal1", "BinVal2", "BinTimecode"}) EXPECT_EQ(mc.Property(p).toInt(), 0) << p;
  mc.Call("SendBin", {300});
  EXPECT_TRUE(zorvan->SimLog().contains("kvSendMotionBin(44)"));
  mc.Call("ComXonXoff", {1});
  mc.Call("ComXonXoff", {0});
  EXPECT_TRUE(zorvan->SimLog().contains("kvSetMotionXON()"));
  EXPECT_TRUE(zorvan->SimLog().contains("kvResetMotionXON()"));

  // Program files: send, then compare with what the node now holds.
  const std::string prog = WriteFile("p.mcl", "; Testprogramm\r\nVEL 100\r\n\r\nMOVE 2000\r\nEND\r\n");
  const std::string part = WriteFile("part.mcl", "VEL 100\nMOVE 2000\n");
  const std::string other = WriteFile("other.mcl", "VEL 100\nMOVE 3000\n");
  const std::string longer = WriteFile("longer.mcl", "VEL 100\nMOVE 2000\nEND\nVEL 5\n");
  const std::string comments = WriteFile("comments.mcl", "; nur Kommentar\n\n");
  EXPECT_EQ(mc.Call("SendProgFile", {-1, QString::fromStdString(prog)}, 30000).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->SimLog().contains("kvSendMotionCommand(VEL")) << zorvan->SimLog().toStdString();
  EXPECT_EQ(mc.Value("CompareProgFile", {-1, QString::fromStdString(prog)}, 30000).toInt(), 0);
  EXPECT_EQ(mc.Value("CompareProgFile", {-1, QString::fromStdString(part)}, 30000).toInt(), 0);
  EXPECT_EQ(mc.Value("CompareProgFile", {-1, QString::fromStdString(other)}, 30000).toInt(), 1);
  EXPECT_EQ(mc.Value("CompareProgFile", {-1, QString::fromStdString(longer)}, 30000).toInt(), 1);
  EXPECT_EQ(mc.Value("CompareProgFile", {-1, QString::fromStdString(comments)}, 30000).toInt(), 1);

  // A file that does not exist: the exception box, a normal answer.
  const QString missing = QString::fromStdString(env->Path("fehlt.mcl"));
  EXPECT_EQ(mc.Call("SendProgFile", {3, missing}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Value("CompareProgFile", {3, missing}).toInt(), -2);
  EXPECT_EQ(mc.Call("SendParamFile", {3, missing}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(zorvan->DialogLog().count("fehlt.mcl"), 3) << zorvan->DialogLog().toStdString();

  EXPECT_EQ(mc.Call("WriteToHistory", {QString::fromUtf8("Grüße aus dem Test")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("UpdateWindows").type(), QDBusMessage::ReplyMessage);

  // Connections.
  EXPECT_EQ(mc.Value("SelectInterface", {QString("NOPE"), 0}).toInt(), 0);
  EXPECT_EQ(mc.Value("SelectInterface", {QString("COM1"), 12}).toInt(), 0);
  EXPECT_EQ(mc.Value("SelectInterface", {QString("COM1"), -1}).toInt(), 0);
  EXPECT_EQ(mc.Value("SelectInterface", {QString("COM1"), 0}, 30000).toInt(), 1);
  EXPECT_EQ(mc.Call("SelectInterfaceNo", {0}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("SelectInterfaceNo", {99}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("NodeScan", {}, 60000).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("CloseCom").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Value("OpenCom").toInt(), 1);
  mc.Call("SendCommand", {QString("VER")});
  EXPECT_EQ(mc.Value("WaitAnswer", {20000, 0}).toString(), "OK:VER");

  // Bad calls are errors, never a crash.
  EXPECT_EQ(mc.Call("NoSuchMember").errorName(), "org.freedesktop.DBus.Error.UnknownMethod");
  EXPECT_EQ(mc.Call("WaitAnswer", {QString("x"), 0}).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(mc.Call("SendCommand").errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_TRUE(zorvan->Running());

  // Release: the object is gone.
  EXPECT_EQ(mc.Call("Release").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("BinRequest", {10}).errorName(), "org.freedesktop.DBus.Error.UnknownObject");
}

TEST_F(AutomationBus, MembersWithoutAConnection) {
  // The simulated port refuses to open: nothing is connected.
  zorvan->SetEnv("SIMPROT_CONFIG", "init=0");
  // SetEnv has to come before this, because the environment is put together when the process is
  // launched.
  ASSERT_TRUE(zorvan->Start());
  AutomationClient mc;
  ASSERT_TRUE(mc.Create()) << mc.LastError.toStdString();
  // Without a connection the command still gets a normal reply. The missing connection shows only
  // in the empty answer and in OpenCom's 0.
  EXPECT_EQ(mc.Call("SendCommand", {QString("VER")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Value("WaitAnswer", {100, 0}).toString(), "");
  EXPECT_EQ(mc.Value("OpenCom").toInt(), 0);
  EXPECT_EQ(mc.Call("SetBinMode", {1, 2}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("CloseCom").type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(mc.Call("SendBin", {1}).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->Running());
}

TEST_F(AutomationBus, CallsRunOneAtATime) {
  ASSERT_TRUE(zorvan->Start());
  AutomationClient a;
  ASSERT_TRUE(a.Create());
  // A second call of the client reaches the object while the first call
  // waits. (Another client may not call this object at all.)
  QDBusMessage wait = QDBusMessage::createMethodCall(a.Server(), a.ObjectPath(), zauto::kObjectInterface, "WaitAnswer");
  wait << 800 << 0;
  QElapsedTimer t;
  t.start();
  // (The bus delivers one client's calls in the order sent.)
  QDBusPendingCall first = QDBusConnection::sessionBus().asyncCall(wait, ztest::kWaitMs);
  QDBusMessage history =
      QDBusMessage::createMethodCall(a.Server(), a.ObjectPath(), zauto::kObjectInterface, "WriteToHistory");
  history << QString("zweiter");
  QDBusPendingCall second = QDBusConnection::sessionBus().asyncCall(history, ztest::kWaitMs);
  qint64 secondDone = -1;
  // Each state is read once per look: replies land from the bus's own
  // thread, so two reads could disagree.
  ztest::WaitFor([&] {
    const bool secondFinished = second.isFinished();
    if (secondFinished && secondDone < 0) secondDone = t.elapsed();
    return secondFinished && first.isFinished();
  });
  EXPECT_EQ(second.reply().type(), QDBusMessage::ReplyMessage);
  EXPECT_FALSE(first.isError());
  // The second member ran only after the first had returned.
  EXPECT_GE(secondDone, 750);

  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
  EXPECT_EQ(other.call(history, QDBus::Block, ztest::kWaitMs).errorName(), "org.freedesktop.DBus.Error.AccessDenied");
  QDBusConnection::disconnectFromBus("other");
}

TEST_F(AutomationBus, ClientThatDiesDuringCallsLeavesTheProgramWell) {
  ASSERT_TRUE(zorvan->Start());
  QString server, path;
  {
    QDBusConnection gone = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "gone");
    AutomationClient dying(gone);
    ASSERT_TRUE(dying.Create());
    server = dying.Server();
    path = dying.ObjectPath();
    // One call running, one waiting behind it, then the client vanishes.
    QDBusMessage wait =
        QDBusMessage::createMethodCall(dying.Server(), dying.ObjectPath(), zauto::kObjectInterface, "WaitAnswer");
    wait << 700 << 0;
    gone.asyncCall(wait, ztest::kWaitMs);
    QDBusMessage bin =
        QDBusMessage::createMethodCall(dying.Server(), dying.ObjectPath(), zauto::kObjectInterface, "BinRequest");
    bin << 10;
    gone.asyncCall(bin, ztest::kWaitMs);
    // Both calls have reached the program once a later one of this client
    // is answered.
    QDBusMessage get = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("com.kestrowan.Zorvan4.Window") << QString("ClassName");
    EXPECT_EQ(gone.call(get, QDBus::Block, ztest::kWaitMs).type(), QDBusMessage::ReplyMessage);
  }
  QDBusConnection::disconnectFromBus("gone");
  // The program lets the object go with its client: another client is then
  // no longer refused but told there is no such object.
  QDBusMessage probe = QDBusMessage::createMethodCall(server, path, zauto::kObjectInterface, "WriteToHistory");
  probe << QString("x");
  EXPECT_TRUE(ztest::WaitFor([&] {
    return QDBusConnection::sessionBus().call(probe, QDBus::Block, ztest::kWaitMs).errorName() !=
           "org.freedesktop.DBus.Error.AccessDenied";
  }));
  EXPECT_TRUE(zorvan->Running());
  // The program still answers.
  QDBusMessage m = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                  "org.freedesktop.DBus.Properties", "Get");
  m << QString("com.kestrowan.Zorvan4.Window") << QString("ClassName");
  EXPECT_EQ(QDBusConnection::sessionBus().call(m, QDBus::Block, ztest::kWaitMs).type(), QDBusMessage::ReplyMessage);
  // No object is left, so closing asks nothing.
  QDBusMessage close = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                      "com.kestrowan.Zorvan4.Window", "SendMessage");
  close << 0x10u << 0u << 0;
  QDBusConnection::sessionBus().call(close, QDBus::Block, ztest::kWaitMs);
  EXPECT_TRUE(zorvan->WaitForExit());
  EXPECT_FALSE(zorvan->DialogLog().contains("Automatisierungsobjekte"));
}

TEST_F(AutomationBus, ClientThatLeavesReleasesItsObjectAndAutomationStartEnds) {
  ASSERT_TRUE(zorvan->Start({"/Automation"}));
  // A client process that creates an object and ends without releasing it.
  QProcess gdbus;
  gdbus.start("gdbus", {"call", "--session", "--dest", kVexcomName, "--object-path", zauto::kFactoryPath, "--method",
                        QString(zauto::kFactoryInterface) + ".CreateInstance"});
  ASSERT_TRUE(gdbus.waitForFinished(ztest::kWaitMs));
  const QString out = QString::fromUtf8(gdbus.readAllStandardOutput());
  EXPECT_TRUE(out.contains("/com/kestrowan/Zorvan4/VexcomClass/")) << out.toStdString();
  // The client is gone: its object is released, the last one, so the
  // program started for automation ends.
  EXPECT_TRUE(zorvan->WaitForExit());
  EXPECT_EQ(zorvan->ExitCode(), 0);
  EXPECT_FALSE(zorvan->DialogLog().contains("Automatisierungsobjekte")) << zorvan->DialogLog().toStdString();
}

TEST_F(AutomationBus, ReleaseOfTheLastObjectEndsAutomationStart) {
  ASSERT_TRUE(zorvan->Start({"-EMBEDDING"}));
  AutomationClient mc;
  ASSERT_TRUE(mc.Create());
  EXPECT_TRUE(zorvan->Answers()) << "still running after the creation";
  EXPECT_TRUE(zorvan->Running());
  mc.Call("Release");
  EXPECT_TRUE(zorvan->WaitForExit());
}

TEST_F(AutomationBus, NormalStartDoesNotEndAtRelease) {
  ASSERT_TRUE(zorvan->Start());
  AutomationClient mc;
  ASSERT_TRUE(mc.Create());
  mc.Call("Release");
  EXPECT_TRUE(zorvan->Answers()) << "still running after the release";
  EXPECT_TRUE(zorvan->Running());
}

TEST_F(AutomationBus, ClosingWhileObjectsLiveAsksFirst) {
  zorvan->SetEnv("ZORVAN_DIALOG_ANSWERS", "No|Yes");
  ASSERT_TRUE(zorvan->Start());
  AutomationClient mc;
  ASSERT_TRUE(mc.Create());
  auto close = [] {
    QDBusMessage m = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                    "com.kestrowan.Zorvan4.Window", "SendMessage");
    m << 0x10u << 0u << 0;
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 20000);
  };
  // "No": the program keeps running, its settings already written.
  EXPECT_EQ(close().type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->Answers()) << "still running after the refused close";
  EXPECT_TRUE(zorvan->Running());
  EXPECT_TRUE(zorvan->DialogLog().contains("Automatisierungsobjekte")) << zorvan->DialogLog().toStdString();
  EXPECT_TRUE(zorvan->DialogLog().contains("YesNo")) << zorvan->DialogLog().toStdString();
  // "Yes": it closes.
  EXPECT_EQ(close().type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->WaitForExit());
}

TEST_F(AutomationBus, MainWindowForTheUpdater) {
  ASSERT_TRUE(zorvan->Start());
  QDBusMessage m = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                  "org.freedesktop.DBus.Properties", "GetAll");
  m << QString("com.kestrowan.Zorvan4.Window");
  const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, ztest::kWaitMs);
  ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage);
  const QVariantMap props = qdbus_cast<QVariantMap>(r.arguments().at(0));
  EXPECT_EQ(props.value("ClassName").toString(), "TMainForm");
  EXPECT_EQ(props.value("Caption").toString(), "KESTROWAN Axiscope 4");
  // Other messages are refused with an access-denied error.
  for (uint msg : {0x12u, 0x0u, 0x111u, 0x401u}) {
    QDBusMessage other = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                        "com.kestrowan.Zorvan4.Window", "SendMessage");
    other << msg << 0u << 0;
    const QDBusMessage refused = QDBusConnection::sessionBus().call(other, QDBus::Block, ztest::kWaitMs);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage) << msg;
    EXPECT_EQ(refused.errorName(), "org.freedesktop.DBus.Error.AccessDenied") << msg;
  }
  EXPECT_TRUE(zorvan->Running());
  // WM_CLOSE answers once the window has handled it: no object is alive,
  // so no question, and the program ends.
  QDBusMessage close = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                      "com.kestrowan.Zorvan4.Window", "SendMessage");
  close << 0x10u << 0u << 0;
  EXPECT_EQ(QDBusConnection::sessionBus().call(close, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(zorvan->WaitForExit());
}

TEST_F(AutomationBus, RegistrationSwitches) {
  const QString service = zauto::ServiceFilePath();
  // The test works out the path itself, so it has to lie in the temporary folder before anything
  // is removed or written there, and not among the user's own services.
  EXPECT_TRUE(service.startsWith(QString::fromStdString(env->Root())));
  for (const char* sw : {"/REGSERVER", "-regserver"}) {
    // Removed in each round, so that the file found afterwards was written by this very switch and
    // not by the one before.
    QFile::remove(service);
    EXPECT_EQ(zorvan->Run({sw}), 0) << sw;
    QFile f(service);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << sw;
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[D-BUS Service]"));
    EXPECT_TRUE(text.contains("Name=com.kestrowan.Zorvan4.VexcomClass\n"));
    // The program path stands in quotes, which keeps it one word if the folder name has a space.
    // The switch after it makes a program started by the bus an automation start.
    EXPECT_TRUE(text.contains("Exec=\"" + qEnvironmentVariable("ZORVAN_DIST") + "/Zorvan4\" /Automation\n"))
        << text.toStdString();
  }
  // The switches are tried with a slash and a dash and in different letter cases.
  EXPECT_EQ(zorvan->Run({"-UnRegServer"}), 0);
  EXPECT_FALSE(QFile::exists(service));
  EXPECT_EQ(zorvan->Run({"/UNREGSERVER"}), 0);  // nothing to remove
  // No main window was ever shown.
  EXPECT_FALSE(zorvan->DialogLog().contains("Registry"));

  // Registration that cannot be written exits non-zero.
  const std::string blocker = env->Path("blocker");
  // A plain file in the place of the data folder: no folder can be created below it, whatever
  // rights the test runs with.
  std::ofstream(blocker) << "x";
  zorvan->SetEnv("XDG_DATA_HOME", QString::fromStdString(blocker));
  EXPECT_NE(zorvan->Run({"/RegServer"}), 0);
}

// Registration runs where there is no display at all (an installer, a
// remote shell): the switches must not need a window system.
TEST_F(AutomationBus, RegistrationNeedsNoDisplay) {
  // Run sets QT_QPA_PLATFORM itself, but it removes the unset names last, so the program sees none
  // of the three.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) zorvan->UnsetEnv(name);
  const QString service = zauto::ServiceFilePath();
  QFile::remove(service);
  EXPECT_EQ(zorvan->Run({"/REGSERVER"}), 0);
  EXPECT_TRUE(QFile::exists(service));
  EXPECT_EQ(zorvan->Run({"/UNREGSERVER"}), 0);
  EXPECT_FALSE(QFile::exists(service));
}

// With the registration in a bus's service folder, each creation through
// the well-known name gets a program of its own (single use), started by
// the bus with "/Automation", which ends when its object is released.
TEST_F(AutomationBus, ActivationStartsOneServerPerCreation) {
  ASSERT_EQ(zorvan->Run({"/REGSERVER"}), 0);
  const QString services = QFileInfo(zauto::ServiceFilePath()).absolutePath();
  const QString config = QString::fromStdString(env->Path("bus.conf"));
  {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                           "<servicedir>%2</servicedir>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(QString::fromStdString(env->Root()), services)
                .toUtf8());
  }
  QProcess daemon;
  // The programs the bus starts run with the test's surroundings.
  QProcessEnvironment e = ztest::ProgramEnvironment(QString::fromStdString(env->Path("dialogs.log")));
  e.insert("SIMPROT_LOG", QString::fromStdString(env->Path("simprot.log")));
  daemon.setProcessEnvironment(e);
  daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
  ASSERT_TRUE(daemon.waitForStarted(ztest::kWaitMs));
  ASSERT_TRUE(ztest::WaitFor([&] { return daemon.canReadLine(); }));
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  std::vector<uint> pids;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(address, "activation");
    ASSERT_TRUE(bus.isConnected()) << address.toStdString();
    AutomationClient first(bus), second(bus);
    ASSERT_TRUE(first.Create()) << first.LastError.toStdString();
    ASSERT_TRUE(second.Create()) << second.LastError.toStdString();
    EXPECT_NE(first.Server(), second.Server());
    for (const AutomationClient* c : {&first, &second})
      pids.push_back(bus.interface()->servicePid(c->Server()).value());
    first.Call("SendCommand", {QString("VER")});
    EXPECT_EQ(first.Value("WaitAnswer", {20000, 0}).toString(), "OK:VER");
    first.Call("Release");
    second.Call("Release");
    auto alive = [](uint pid) { return pid != 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; };
    EXPECT_TRUE(ztest::WaitFor([&] { return !alive(pids[0]) && !alive(pids[1]); }));
    for (uint pid : pids)
      if (alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  QDBusConnection::disconnectFromBus("activation");
  daemon.terminate();
  daemon.waitForFinished(ztest::kWaitMs);
}

TEST_F(AutomationBus, NormalStartRegistersSilently) {
  const QString service = zauto::ServiceFilePath();
  // Without this, a file from an earlier start would satisfy the check.
  QFile::remove(service);
  ASSERT_TRUE(zorvan->Start());
  EXPECT_TRUE(QFile::exists(service));
}

TEST_F(AutomationBus, AutomationStartDoesNotRegister) {
  const QString service = zauto::ServiceFilePath();
  QFile::remove(service);
  // The lower-case spelling has to be recognised too; taken for a normal start, it would write the
  // service file as in the test above.
  ASSERT_TRUE(zorvan->Start({"/automation"}));
  EXPECT_FALSE(QFile::exists(service));
}

}  // namespace
