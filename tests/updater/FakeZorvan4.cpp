// Stands in for the main program: publishes its main window on the session
// bus and, on WM_CLOSE, waits a while (as a save question would), notes
// "closed <ns>" in a marker file, answers and ends.
// Arguments: <caption> <marker file> <delay ms>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>

class Window : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.kestrowan.Zorvan4.Window")
  Q_PROPERTY(QString ClassName READ className)
  Q_PROPERTY(QString Caption READ caption)
 public:
  Window(QString caption, QString marker, int delay) : caption_(caption), marker_(marker), delay_(delay) {}
  QString className() const { return QStringLiteral("TMainForm"); }
  QString caption() const { return caption_; }
 public slots:
  int SendMessage(uint msg, uint, int) {
    if (msg != 0x10) return 0;
    QThread::msleep(static_cast<unsigned long>(delay_));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    QFile f(marker_);
    if (f.open(QIODevice::Append)) f.write(QByteArray("closed ") + QByteArray::number(qint64(ns)) + "\n");
    f.close();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return 0;
  }

 private:
  QString caption_, marker_;
  int delay_;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  Window w(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]), atoi(argv[3]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/com/kestrowan/Zorvan4/MainWindow"), &w,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("com.kestrowan.Zorvan4"))) {
    fprintf(stderr, "bus: %s\n", qPrintable(bus.lastError().message()));
    return 3;
  }
  printf("ready\n");
  fflush(stdout);
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);  // never outlives a test run
  return app.exec();
}

#include "FakeZorvan4.moc"
