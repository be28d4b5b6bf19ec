// Another program on the session bus it is started under: creates an
// automation object through the class object's well-known name (which the
// bus activates), sends a command and waits for its answer, releases the
// object and waits until the server the bus started has ended. Prints what
// it got; exit code 0 when every step worked.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>

namespace {
const char* const kInterface = "com.kestrowan.Zorvan4.IVexcomClass";

QDBusMessage Call(const QString& server, const QString& path, const QString& member, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(server, path, kInterface, member);
  m.setArguments(args);
  return QDBusConnection::sessionBus().call(m, QDBus::Block, 25000);
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "client: no session bus\n");
    return 2;
  }
  const QDBusMessage created = bus.call(
      QDBusMessage::createMethodCall("com.kestrowan.Zorvan4.VexcomClass", "/com/kestrowan/Zorvan4/VexcomClass",
                                     "com.kestrowan.Zorvan4.ClassFactory", "CreateInstance"),
      QDBus::Block, 60000);
  if (created.type() != QDBusMessage::ReplyMessage || created.arguments().size() != 2) {
    std::printf("create failed: %s %s\n", qPrintable(created.errorName()), qPrintable(created.errorMessage()));
    return 1;
  }
  const QString server = created.arguments().at(0).toString();
  const QString path = qvariant_cast<QDBusObjectPath>(created.arguments().at(1)).path();
  std::printf("created %s %s\n", qPrintable(server), qPrintable(path));
  Call(server, path, "SendCommand", {QStringLiteral("VER")});
  const QDBusMessage answer = Call(server, path, "WaitAnswer", {5000, 0});
  const QString text = answer.arguments().isEmpty() ? QString() : answer.arguments().at(0).toString();
  std::printf("answer=%s\n", qPrintable(text));
  Call(server, path, "Release", {});
  // Started for automation, the server ends with its last object.
  const QDeadlineTimer deadline(30000);
  while (bus.interface()->isServiceRegistered(server).value() && !deadline.hasExpired()) QThread::msleep(50);
  const bool ended = !bus.interface()->isServiceRegistered(server).value();
  std::printf("ended=%d\n", ended ? 1 : 0);
  std::fflush(stdout);
  return !text.isEmpty() && ended ? 0 : 1;
}
