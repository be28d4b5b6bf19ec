/*
 * Starts a real Zorvan4 process for the tests and calls its automation object over D-Bus. Settings
 * are written when ZorvanUnderTest is constructed, so they are in place before Launch or Run
 * starts the program. Launch keeps its process as a member, which the state queries, WaitForExit
 * and the destructor share, while Run uses a process of its own. On the client side, Create must
 * succeed first, because it obtains the server name and object path that later calls are sent to.
 */
#include "AutomationBus.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <filesystem>

#include "core/AutomationServer.h"
#include "platform/Registry.h"

// False also when the session bus is not connected, as interface() is then null.
bool NameHasOwner(const QString& name) {
  QDBusConnectionInterface* i = QDBusConnection::sessionBus().interface();
  return i && i->isServiceRegistered(name).value();
}

ZorvanUnderTest::ZorvanUnderTest(ztest::TestEnv& env, bool withSimProt) : env_(env) { WriteSettings(withSimProt); }

// Kills rather than closes, so no closing question can hold up the teardown, then waits until the
// process has ended.
ZorvanUnderTest::~ZorvanUnderTest() {
  if (Running()) {
    proc_->kill();
    proc_->waitForFinished(ztest::kWaitMs);
  }
}

void ZorvanUnderTest::WriteSettings(bool withSimProt) {
  const std::string key = "Software\\Kestrowan\\Axiscope\\4.0";
  {
    zplat::TRegistry machine(zplat::RegRoot::LocalMachine);
    machine.OpenKey(key, true);
    machine.WriteString("Language", "DE");
    machine.WriteString("FirmwareDir", env_.Root());
    machine.CloseKey();
  }
  zplat::TRegistry user(zplat::RegRoot::CurrentUser);
  user.OpenKey(key + "\\Preset", true);
  user.WriteString("FirstSteps", "0");
  user.WriteString("CheckForUpdates", "0");
  user.CloseKey();
  user.OpenKey(key + "\\Connection", true);
  user.WriteString("ComPorts", "1");
  user.CloseKey();
  if (!withSimProt) return;
  user.OpenKey(key + "\\Connection\\COM1", true);
  user.WriteString("Protocol", SIMPROT_PATH);
  user.CloseKey();
}

// Reads the whole file afresh on each call; a log that does not exist yet reads as empty.
QString ZorvanUnderTest::DialogLog() const {
  QFile f(QString::fromStdString(env_.Path("dialogs.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString ZorvanUnderTest::SimLog() const {
  QFile f(QString::fromStdString(env_.Path("simprot.log")));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The wait also ends when the process exits, so a failed start-up does not use up the timeout;
// Running() then tells the two outcomes apart.
bool ZorvanUnderTest::Start(const QStringList& args, int timeoutMs) {
  if (!Launch(args)) return false;
  // Ready once the main window is on the bus and answers there.
  return ztest::WaitFor([&] { return !Running() || NameHasOwner("com.kestrowan.Zorvan4"); }, timeoutMs) &&
         Running() && Answers();
}

bool ZorvanUnderTest::Answers() const {
  QDBusMessage m = QDBusMessage::createMethodCall("com.kestrowan.Zorvan4", "/com/kestrowan/Zorvan4/MainWindow",
                                                  "org.freedesktop.DBus.Properties", "Get");
  m << QString("com.kestrowan.Zorvan4.Window") << QString("ClassName");
  return QDBusConnection::sessionBus().call(m, QDBus::Block, ztest::kWaitMs).type() == QDBusMessage::ReplyMessage;
}

bool ZorvanUnderTest::Launch(const QStringList& args) {
  proc_ = std::make_unique<QProcess>();
  QProcessEnvironment e = ztest::ProgramEnvironment(QString::fromStdString(env_.Path("dialogs.log")));
  e.insert("SIMPROT_LOG", QString::fromStdString(env_.Path("simprot.log")));
  // Order matters: extra values replace the defaults above, and removal comes last, so a name both
  // set and unset ends up absent.
  e.insert(extraEnv_);
  for (const QString& name : unsetEnv_) e.remove(name);
  proc_->setProcessEnvironment(e);
  proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc_->setStandardOutputFile(QProcess::nullDevice());
  proc_->start(ztest::DistFile("Zorvan4"), args);
  return proc_->waitForStarted(ztest::kWaitMs);
}

// Gives the program's own exit code, -1 when it did not start or finish in time, and -2 when it
// crashed: exit(3) gives 3, death by a signal gives -2. Running() and ExitCode() do not reflect
// this process.
int ZorvanUnderTest::Run(const QStringList& args, int timeoutMs) {
  QProcess p;
  QProcessEnvironment e = ztest::ProgramEnvironment(QString::fromStdString(env_.Path("dialogs.log")));
  e.insert(extraEnv_);
  for (const QString& name : unsetEnv_) e.remove(name);
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(ztest::DistFile("Zorvan4"), args);
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// Also true at once when nothing was launched.
bool ZorvanUnderTest::WaitForExit(int timeoutMs) {
  return ztest::WaitFor([&] { return !Running(); }, timeoutMs);
}

bool AutomationClient::Create() {
  QDBusMessage m = QDBusMessage::createMethodCall(zauto::kBusName, zauto::kFactoryPath, zauto::kFactoryInterface,
                                                  "CreateInstance");
  const QDBusMessage r = bus_.call(m, QDBus::Block, ztest::kWaitMs);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 2) {
    LastError = r.errorName() + ": " + r.errorMessage();
    return false;
  }
  server_ = r.arguments().at(0).toString();
  path_ = qvariant_cast<QDBusObjectPath>(r.arguments().at(1)).path();
  return !server_.isEmpty() && !path_.isEmpty();
}

// LastError changes only on an error reply, so after a success it may still hold an earlier call's
// text.
QDBusMessage AutomationClient::Call(const QString& member, const QVariantList& args, int timeoutMs) {
  QDBusMessage m = QDBusMessage::createMethodCall(server_, path_, zauto::kObjectInterface, member);
  m.setArguments(args);
  const QDBusMessage r = bus_.call(m, QDBus::Block, timeoutMs);
  if (r.type() == QDBusMessage::ErrorMessage) LastError = r.errorName() + ": " + r.errorMessage();
  return r;
}

// An invalid result reads as 0 through toInt(), just like a real 0; use Call and its reply type
// where that difference matters.
QVariant AutomationClient::Value(const QString& member, const QVariantList& args, int timeoutMs) {
  const QDBusMessage r = Call(member, args, timeoutMs);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 1) return QVariant();
  return r.arguments().at(0);
}

QVariant AutomationClient::Property(const QString& name) {
  QDBusMessage m =
      QDBusMessage::createMethodCall(server_, path_, "org.freedesktop.DBus.Properties", "Get");
  m << QString::fromLatin1(zauto::kObjectInterface) << name;
  const QDBusMessage r = bus_.call(m, QDBus::Block, ztest::kWaitMs);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
    LastError = r.errorName() + ": " + r.errorMessage();
    return QVariant();
  }
  // Get wraps the value in a D-Bus variant: a property of 5 arrives as QDBusVariant(5) and must be
  // unwrapped before toInt() works.
  return qvariant_cast<QDBusVariant>(r.arguments().at(0)).variant();
}
