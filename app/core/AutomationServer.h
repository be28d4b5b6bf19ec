#pragma once
// The local automation server on the session bus: the class object of
// VexcomClass and the automation objects it creates for other programs.
//
//   bus name  com.kestrowan.Zorvan4.VexcomClass (while the class object is
//             registered; given up after the first outside creation, as a
//             single-use class object)
//   object    /com/kestrowan/Zorvan4/VexcomClass, interface
//             com.kestrowan.Zorvan4.ClassFactory, CreateInstance() -> (s
//             server, o object): server is this program's unique bus name,
//             which the client uses from then on
//   objects   /com/kestrowan/Zorvan4/VexcomClass/<n>, interface
//             com.kestrowan.Zorvan4.IVexcomClass: one method per member
//             (I4 = i, BSTR = s, the out/retval as the result), BinVal1,
//             BinVal2, BinTimecode as read-only properties, and Release().
//             An object also dies when its client leaves the bus.
//   errors    com.kestrowan.Zorvan4.VexcomClass.Error with the message.
//
// Member calls run on the main thread one at a time and never inside
// another operation: a call that arrives while a member runs, or while the
// program runs a long operation that lets events through (scan, node
// choice, opening a connection, transfer, script, modal box), gets a
// delayed reply and is carried out after it, in order of arrival, and
// before the next operation a person starts (platform/Operation.h).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/VexcomClass.h"

class QDBusServiceWatcher;

namespace zauto {

inline constexpr const char* kBusName = "com.kestrowan.Zorvan4.VexcomClass";
inline constexpr const char* kFactoryPath = "/com/kestrowan/Zorvan4/VexcomClass";
inline constexpr const char* kFactoryInterface = "com.kestrowan.Zorvan4.ClassFactory";
inline constexpr const char* kObjectInterface = "com.kestrowan.Zorvan4.IVexcomClass";
inline constexpr const char* kErrorName = "com.kestrowan.Zorvan4.VexcomClass.Error";

// The server switches, with "/" or "-" in front, in any case.
struct TAutomationSwitches {
  bool RegServer = false;
  bool UnregServer = false;
  bool Automation = false;
  bool Embedding = false;
};
TAutomationSwitches ParseAutomationSwitches(const QStringList& args);

// $XDG_DATA_HOME/dbus-1/services/com.kestrowan.Zorvan4.VexcomClass.service
// ($HOME/.local/share when XDG_DATA_HOME is not set).
QString ServiceFilePath();
// Writes the activation file (Exec = the program's path in quotes and
// " /Automation"); false with a reason when it cannot be written.
bool RegisterServer(const QString& programPath, QString* error = nullptr);
// Removes it; a file that is not there counts as removed.
bool UnregisterServer(QString* error = nullptr);

class TAutomationServer : public QDBusVirtualObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<TVexcomClassImpl>()>;
  // startedForAutomation: "/Automation" or "/Embedding" was given; the
  // program then ends when its last outside object is released.
  TAutomationServer(Factory factory, bool startedForAutomation, QDBusConnection bus = QDBusConnection::sessionBus());
  ~TAutomationServer() override;

  // Registers the class object (object path and bus name). false when the
  // bus is not reachable; the program then runs without outside clients.
  bool Start(QString* error = nullptr);
  bool ClassObjectRegistered() const { return nameOwned_; }

  // Live objects created for outside clients.
  int ObjectCount() const { return static_cast<int>(objects_.size()); }
  // The closing question while objects are alive: true = close.
  bool CloseAllowed();
  // Called (queued) when the last object of a "/Automation" start is gone.
  void SetLastReleaseHandler(std::function<void()> handler) { lastRelease_ = std::move(handler); }

  // While held (a long operation of the window pumps events), calls from
  // outside wait in the queue; releasing runs them.
  void Hold(bool on);

  // The one server of the program (nullptr when none).
  static TAutomationServer* Instance();

  // What happens to each call, for diagnostics and tests: it arrived (and
  // runs now or waits), its handling began, its handling ended.
  enum class TCallEvent { Arrived, Began, Ended };
  void SetCallObserver(std::function<void(TCallEvent, const QDBusMessage&)> observer) {
    observer_ = std::move(observer);
  }

  // QDBusVirtualObject
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
  QString introspect(const QString& path) const override;

 private:
  struct Object {
    std::shared_ptr<TVexcomClassImpl> impl;
    QString owner;  // unique name of the client that created it
  };
  struct Pending {
    QDBusMessage message;
    QDBusConnection connection;
  };
  void Dispatch(const QDBusMessage& message, const QDBusConnection& connection);
  void CreateInstance(const QDBusMessage& message, const QDBusConnection& connection);
  void CallObject(uint32_t id, const QDBusMessage& message, const QDBusConnection& connection);
  void Properties(uint32_t id, const QDBusMessage& message, const QDBusConnection& connection);
  void Remove(uint32_t id);
  void ClientGone(const QString& service);
  void RunQueued();
  void GiveUpClassObject();

  Factory factory_;
  bool forAutomation_;
  QDBusConnection bus_;
  bool started_ = false;
  bool nameOwned_ = false;
  bool factoryUsed_ = false;
  bool busy_ = false;
  bool held_ = false;
  int deferredWork_ = 0;
  std::function<void(TCallEvent, const QDBusMessage&)> observer_;
  uint32_t nextId_ = 1;
  std::map<uint32_t, Object> objects_;
  QList<Pending> queue_;
  QDBusServiceWatcher* watcher_ = nullptr;
  std::function<void()> lastRelease_;
};

}  // namespace zauto
