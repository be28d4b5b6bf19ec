#pragma once
// The main window on the session bus, where the updater finds it by class
// name and caption and closes it before a setup runs:
//   bus name com.kestrowan.Zorvan4, object /com/kestrowan/Zorvan4/MainWindow,
//   interface com.kestrowan.Zorvan4.Window: properties ClassName
//   ("TMainForm") and Caption; SendMessage(u msg, u wParam, i lParam) -> i,
//   which takes WM_CLOSE (0x10) only and answers once the window has
//   handled the close; any other message is refused with
//   org.freedesktop.DBus.Error.AccessDenied.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class TMainWindowBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.kestrowan.Zorvan4.Window")
  Q_PROPERTY(QString ClassName READ className)
  Q_PROPERTY(QString Caption READ caption)
 public:
  static constexpr const char* kService = "com.kestrowan.Zorvan4";
  static constexpr const char* kPath = "/com/kestrowan/Zorvan4/MainWindow";
  static constexpr uint kWM_CLOSE = 0x10;

  explicit TMainWindowBus(QWidget* window, QDBusConnection bus = QDBusConnection::sessionBus());
  ~TMainWindowBus() override;
  // false when the bus cannot be reached or the name is taken.
  bool Publish();

  QString className() const;
  QString caption() const;

 public slots:
  int SendMessage(uint msg, uint wParam, int lParam);

 private:
  // A close asked for while a long operation lets events through waits
  // for its end (it would tear the window down under the operation).
  void CloseDeferred();
  QList<QDBusMessage> pendingCloses_;
  int deferredWork_ = 0;
  QPointer<QWidget> window_;
  QDBusConnection bus_;
  bool registered_ = false;
  bool named_ = false;
};
