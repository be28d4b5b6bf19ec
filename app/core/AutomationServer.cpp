/*
 * Lets other programs on the session bus create an automation object here and call its members.
 * Bus calls enter at handleMessage, which dispatches them at once or parks them in queue_ while
 * another operation runs; deferred work later takes them out through RunQueued, and both ways meet
 * in Dispatch. Dispatch routes by object path to creation, property reads or member calls. Objects
 * stay in objects_ until Release or until their client leaves the bus. Start must succeed first,
 * as it registers the path and creates the watcher that CreateInstance uses. Free functions handle
 * the command-line switches and the activation file.
 */
#include "core/AutomationServer.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>
#include <exception>

#include "platform/Dialogs.h"
#include "platform/Operation.h"
#include "platform/ScopeGuard.h"

namespace zauto {

namespace {
// Set by the constructor and cleared by the destructor only if it still points to that server, so
// a later server is not lost when an earlier one dies.
TAutomationServer* g_server = nullptr;

const char* const kIntrospectable = "org.freedesktop.DBus.Introspectable";
const char* const kPropertiesIface = "org.freedesktop.DBus.Properties";

// Any result code other than 's' is announced as a 32-bit integer. Typed makes the same choice for
// the value sent, and the two must stay in step or replies will not match the introspection data.
QString DBusType(char t) { return t == 's' ? QStringLiteral("s") : QStringLiteral("i"); }

// Builds the object's interface description from the member table, so a new member appears here
// without further work. Input names are matched to InSignature by position: with signature "is"
// and names "a,b,c" the inputs are a (i) and b (s), and the result is named c.
QString ObjectXml() {
  QString xml;
  xml += QStringLiteral("  <interface name=\"%1\">\n").arg(QString::fromLatin1(kObjectInterface));
  xml += QStringLiteral(
      "    <annotation name=\"org.freedesktop.DBus.Description\" "
      "value=\"Dispatch-Interface f\u00FCr VexcomClass-Objekt\"/>\n");
  for (const TVexcomMember& m : TVexcomClassImpl::Members()) {
    const QStringList names = QString::fromLatin1(m.ParamNames).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Getters are listed as properties, and the continue keeps them from being listed as methods
    // too.
    if (m.Kind == TMemberKind::PropertyGet) {
      xml += QStringLiteral("    <property name=\"%1\" type=\"i\" access=\"read\"/>\n").arg(QLatin1String(m.Name));
      continue;
    }
    xml += QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1String(m.Name));
    const QString in = QString::fromLatin1(m.InSignature);
    for (int i = 0; i < in.size(); ++i)
      xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                 .arg(i < names.size() ? names[i] : QStringLiteral("arg%1").arg(i), QString(in[i]));
    // The result takes the last name in the list, or "ret" when the list is empty. A member with
    // result code 0 gets no out argument.
    if (m.Result)
      xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n")
                 .arg(names.isEmpty() ? QStringLiteral("ret") : names.last(), DBusType(m.Result));
    xml += QStringLiteral("    </method>\n");
  }
  xml += QStringLiteral("    <method name=\"Release\"/>\n  </interface>\n");
  return xml;
}

QString FactoryXml() {
  return QStringLiteral(
             "  <interface name=\"%1\">\n"
             "    <annotation name=\"org.freedesktop.DBus.Description\" value=\"VexcomClass Objekt\"/>\n"
             "    <method name=\"CreateInstance\">\n"
             "      <arg name=\"server\" type=\"s\" direction=\"out\"/>\n"
             "      <arg name=\"object\" type=\"o\" direction=\"out\"/>\n"
             "    </method>\n"
             "  </interface>\n")
      .arg(QString::fromLatin1(kFactoryInterface));
}

// The C++ type inside the QVariant decides the D-Bus type on the wire, so the value is converted
// to exactly QString or qint32 before it goes into a reply.
QVariant Typed(const QVariant& v, char type) {
  if (type == 's') return QVariant::fromValue(v.toString());
  return QVariant::fromValue(static_cast<qint32>(v.toInt()));
}

QDBusMessage Error(const QDBusMessage& m, const QString& text) {
  return m.createErrorReply(QString::fromLatin1(kErrorName), text);
}
}  // namespace

// ---- switches and registration ----------------------------------------------

TAutomationSwitches ParseAutomationSwitches(const QStringList& args) {
  // A word after the prefix must match in full: "-regserver" becomes REGSERVER and is taken, while
  // "--automation" becomes "-AUTOMATION" and is ignored like other unknown arguments. Several
  // switches can be set at once.
  TAutomationSwitches s;
  for (const QString& a : args) {
    // The length test comes first because a[0] must not be read from an empty argument.
    if (a.size() < 2 || (a[0] != QLatin1Char('/') && a[0] != QLatin1Char('-'))) continue;
    const QString w = a.mid(1).toUpper();
    if (w == QLatin1String("REGSERVER")) s.RegServer = true;
    else if (w == QLatin1String("UNREGSERVER")) s.UnregServer = true;
    else if (w == QLatin1String("AUTOMATION")) s.Automation = true;
    else if (w == QLatin1String("EMBEDDING")) s.Embedding = true;
  }
  return s;
}

QString ServiceFilePath() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  // An empty variable is treated like one that is not set.
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/dbus-1/services/") + QString::fromLatin1(kBusName) + QStringLiteral(".service");
}

bool RegisterServer(const QString& programPath, QString* error) {
  const QString path = ServiceFilePath();
  // mkpath creates missing parent folders and also succeeds when the folder is already there.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    if (error) *error = QStringLiteral("cannot create the folder of ") + path;
    return false;
  }
  QString exec = QFileInfo(programPath).absoluteFilePath();
  // Backslashes are doubled before quotes are escaped. The other way round, the backslash added in
  // front of a quote would itself be doubled and the quote would end the Exec string early.
  exec.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
  const QByteArray text = "[D-BUS Service]\nName=" + QByteArray(kBusName) + "\nExec=\"" + exec.toUtf8() +
                          "\" /Automation\n";
  // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
  // leaves an earlier activation file as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
    if (error) *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + f.errorString();
    return false;
  }
  return true;
}

bool UnregisterServer(QString* error) {
  const QString path = ServiceFilePath();
  // exists() follows links and reports false for a link whose target is gone. The extra isSymLink
  // test makes sure such a dangling link is still removed.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
  if (!QFile::remove(path)) {
    if (error) *error = QStringLiteral("cannot remove ") + path;
    return false;
  }
  return true;
}

// ---- the server ---------------------------------------------------------------

TAutomationServer::TAutomationServer(Factory factory, bool startedForAutomation, QDBusConnection bus)
    : factory_(std::move(factory)), forAutomation_(startedForAutomation), bus_(bus) {
  // The count callback reports 0 while a member runs or calls are held, so the deferred-work
  // runner sees nothing to do until the queue may really be worked on.
  g_server = this;
  // The calls that wait run after the operation they came in, and before
  // the next one a person starts.
  deferredWork_ = zplat::AddDeferredWork([this] { return busy_ || held_ ? 0 : static_cast<int>(queue_.size()); },
                                         [this] { RunQueued(); });
}

TAutomationServer::~TAutomationServer() {
  // Comes first because both registered callbacks capture this and use the queue that is emptied
  // below.
  zplat::RemoveDeferredWork(deferredWork_);
  if (started_) {
    bus_.unregisterObject(QString::fromLatin1(kFactoryPath), QDBusConnection::UnregisterTree);
    // After the first creation the name has already been given up and nameOwned_ is false, so it
    // is not released a second time.
    if (nameOwned_) bus_.unregisterService(QString::fromLatin1(kBusName));
  }
  // Calls still waiting get an answer rather than the client's time-out.
  for (const Pending& p : queue_) p.connection.send(Error(p.message, QStringLiteral("Zorvan4 wird beendet")));
  queue_.clear();
  if (g_server == this) g_server = nullptr;
}

TAutomationServer* TAutomationServer::Instance() { return g_server; }

// Returns true once the object path is registered, even if the bus name could not be had. In that
// case error is filled although the result is true, so callers tell the two apart with
// ClassObjectRegistered.
bool TAutomationServer::Start(QString* error) {
  if (!bus_.isConnected()) {
    if (error) *error = QStringLiteral("no session bus");
    return false;
  }
  // SubPath sends calls for paths below the factory path here as well, so created objects need no
  // registration of their own; Dispatch finds them by the number in the path.
  if (!bus_.registerVirtualObject(QString::fromLatin1(kFactoryPath), this,
                                  QDBusConnection::SubPath)) {
    if (error) *error = bus_.lastError().message();
    return false;
  }
  started_ = true;
  // Created before the name is requested, because CreateInstance uses watcher_ without a null
  // test.
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& s) { ClientGone(s); });
  // Another instance may hold the name; this one then serves only the
  // clients that find it by its unique name.
  nameOwned_ = bus_.registerService(QString::fromLatin1(kBusName));
  if (!nameOwned_ && error) *error = bus_.lastError().message();
  return true;
}

bool TAutomationServer::CloseAllowed() {
  if (objects_.empty()) return true;
  const QString text = QCoreApplication::translate(
      "TAutomationServer",
      "In dieser Anwendung sind noch Automatisierungsobjekte aktiv. Andere Programme können noch Verweise auf "
      "diese Objekte halten; wird die Anwendung jetzt beendet, können diese Programme fehlschlagen.\n\n"
      "Wollen Sie die Anwendung trotzdem beenden?");
  // IDNO is passed as the default, and an answer other than Yes keeps the program open.
  return zplat::MessageBox(text, zplat::MsgIcon::Warning, zplat::MsgButtons::YesNo, QString(), zplat::IDNO) ==
         zplat::IDYES;
}

// The factory path gives the class object's interface, and the path with a live id below it gives
// the object's. Other paths, including those of released objects, give an empty string.
QString TAutomationServer::introspect(const QString& path) const {
  const QString base = QString::fromLatin1(kFactoryPath);
  if (path == base) return FactoryXml();
  if (path.startsWith(base + QLatin1Char('/'))) {
    bool ok = false;
    const uint32_t id = path.mid(base.size() + 1).toUInt(&ok);
    // (Qt adds the standard Properties, Introspectable and Peer interfaces.)
    if (ok && objects_.count(id)) return ObjectXml();
  }
  return QString();
}

// Returning false leaves a message to Qt, which is wanted for introspection because Qt answers
// that through introspect(). Returning true means the reply is sent from here, now or later.
bool TAutomationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  if (message.interface() == QLatin1String(kIntrospectable)) return false;
  if (observer_) observer_(TCallEvent::Arrived, message);
  // Exceptions from the factory or a member are turned into an error reply here, so they do not
  // travel into Qt's message delivery and the client is not left waiting.
  try {
    if (busy_ || held_ || zplat::OperationRunning() || !queue_.isEmpty()) {
      // Another member or a long operation of the program is running (and
      // letting events through), or earlier calls still wait: this call
      // waits for them, in order of arrival.
      message.setDelayedReply(true);
      // The connection is stored with the message because the answer goes out on it later, from
      // RunQueued or from the destructor.
      queue_.append({message, connection});
      zplat::WakeDeferredWork();
      return true;
    }
    Dispatch(message, connection);
  } catch (const std::exception& e) {
    connection.send(Error(message, QString::fromLocal8Bit(e.what())));
  } catch (...) {
    connection.send(Error(message, QStringLiteral("Unbekannter Fehler")));
  }
  return true;
}

void TAutomationServer::Dispatch(const QDBusMessage& message, const QDBusConnection& connection) {
  if (observer_) observer_(TCallEvent::Began, message);
  // A guard reports the end on every way out, including the early returns and exceptions.
  zplat::ScopeGuard ended([this, &message] {
    if (observer_) observer_(TCallEvent::Ended, message);
  });
  // The path of every call is looked at: no text is built for it.
  const QLatin1String base(kFactoryPath);
  const QString path = message.path();
  if (path == base) {
    if (message.member() == QLatin1String("CreateInstance") &&
        (message.interface().isEmpty() || message.interface() == QLatin1String(kFactoryInterface))) {
      CreateInstance(message, connection);
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
    }
    return;
  }
  bool ok = false;
  // For the factory path followed by "/7" the id is 7. A bare trailing slash fails the length
  // test, and "/7/x" is not a number; both leave ok false and are answered as an unknown object.
  const uint32_t id = path.size() > base.size() + 1 && path.startsWith(base) && path.at(base.size()) == QLatin1Char('/')
                          ? QStringView(path).mid(base.size() + 1).toUInt(&ok)
                          : 0;
  if (!ok || !objects_.count(id)) {
    connection.send(message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("No such object ") + path));
    return;
  }
  // An object is its creator's: another client must not drive it, nor
  // release it (in an "/Automation" start that would end the program
  // under the creator).
  const QString& owner = objects_.at(id).owner;
  // An empty owner means the creating message carried no sender name; such an object is open to
  // any caller and is not watched either.
  if (!owner.isEmpty() && message.service() != owner) {
    connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                             QStringLiteral("The object ") + path +
                                                 QStringLiteral(" belongs to another client")));
    return;
  }
  if (message.interface() == QLatin1String(kPropertiesIface)) {
    Properties(id, message, connection);
    return;
  }
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kObjectInterface)) {
    connection.send(message.createErrorReply(QDBusError::UnknownInterface, message.interface()));
    return;
  }
  CallObject(id, message, connection);
}

void TAutomationServer::CreateInstance(const QDBusMessage& message, const QDBusConnection& connection) {
  // Single use: the class object serves one outside creation.
  if (factoryUsed_) {
    connection.send(message.createErrorReply(QDBusError::UnknownObject,
                                             QStringLiteral("The class object has been used; start a new server")));
    return;
  }
  // If the factory is missing, returns null or throws, factoryUsed_ is still false, so a later
  // call may try again.
  std::unique_ptr<TVexcomClassImpl> impl = factory_ ? factory_() : nullptr;
  if (!impl) {
    connection.send(Error(message, QStringLiteral("Zorvan4: das Objekt kann nicht erzeugt werden")));
    return;
  }
  const uint32_t id = nextId_++;
  const QString owner = message.service();
  // The object must be in the map before the watch is set, since ClientGone finds what to remove
  // by its owner.
  objects_[id] = Object{std::shared_ptr<TVexcomClassImpl>(std::move(impl)), owner};
  if (!owner.isEmpty()) watcher_->addWatchedService(owner);
  QDBusMessage reply = message.createReply();
  reply << connection.baseService()
        << QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kFactoryPath) + QLatin1Char('/') + QString::number(id)));
  // The name goes before the client hears back: its next creation must
  // reach a new server, not this used class object.
  factoryUsed_ = true;
  GiveUpClassObject();
  connection.send(reply);
  // A client that left before the watch was set would keep its object.
  if (!owner.isEmpty() && bus_.interface() && !bus_.interface()->isServiceRegistered(owner).value()) ClientGone(owner);
}

// Only the bus name is dropped. The object path stays registered, because calls to the created
// object arrive through it.
void TAutomationServer::GiveUpClassObject() {
  if (nameOwned_) {
    bus_.unregisterService(QString::fromLatin1(kBusName));
    nameOwned_ = false;
  }
}

void TAutomationServer::CallObject(uint32_t id, const QDBusMessage& message, const QDBusConnection& connection) {
  std::shared_ptr<TVexcomClassImpl> impl = objects_.at(id).impl;
  const QString member = message.member();
  // Release is not in the member table and is handled before it. It does not mark the server busy,
  // as no member code runs.
  if (member == QLatin1String("Release") && message.arguments().isEmpty()) {
    Remove(id);
    connection.send(message.createReply());
    return;
  }
  const TVexcomMember* m = nullptr;
  for (const TVexcomMember& candidate : TVexcomClassImpl::Members())
    if (member == QLatin1String(candidate.Name)) m = &candidate;
  if (!m) {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ") + member));
    return;
  }
  // Compared before Invoke so that a member gets the argument count and types its table entry
  // promises. A call with "i" to a member declared "is" is refused with InvalidArgs.
  if (message.signature() != QLatin1String(m->InSignature)) {
    connection.send(message.createErrorReply(
        QDBusError::InvalidArgs,
        QStringLiteral("%1 takes (%2), not (%3)").arg(member, QLatin1String(m->InSignature), message.signature())));
    return;
  }
  // One member at a time: calls that arrive meanwhile are queued (and run
  // when this one's operation has ended).
  zplat::OperationScope running;
  busy_ = true;
  // Declared after the operation scope and therefore destroyed before it: busy_ is already false
  // when the operation ends, and the waiting calls can be picked up then.
  zplat::ScopeGuard done([this] { busy_ = false; });
  QVariant result;
  QString error;
  const bool ok = impl->Invoke(*m, message.arguments(), result, error);
  if (!ok) {
    connection.send(Error(message, error));
    return;
  }
  QDBusMessage reply = message.createReply();
  if (m->Result) reply << Typed(result, m->Result);
  connection.send(reply);
}

// Answers the standard Properties interface straight from the object's getters, without marking
// the server busy. A Get or GetAll with the wrong signature falls through to UnknownMethod.
void TAutomationServer::Properties(uint32_t id, const QDBusMessage& message, const QDBusConnection& connection) {
  const TVexcomClassImpl& impl = *objects_.at(id).impl;
  const QList<QVariant> a = message.arguments();
  // Returns false for an unknown name and leaves out untouched; Get turns that into
  // UnknownProperty.
  auto value = [&](const QString& name, QVariant& out) {
    if (name == QLatin1String("BinVal1")) out = impl.BinVal1();
    else if (name == QLatin1String("BinVal2")) out = impl.BinVal2();
    else if (name == QLatin1String("BinTimecode")) out = impl.BinTimecode();
    else return false;
    return true;
  };
  const QString member = message.member();
  // The properties live on IVexcomClass only; "" means any interface.
  if ((member == QLatin1String("Get") || member == QLatin1String("GetAll")) && !a.isEmpty()) {
    const QString iface = a.at(0).toString();
    if (!iface.isEmpty() && iface != QLatin1String(kObjectInterface)) {
      connection.send(message.createErrorReply(QDBusError::UnknownInterface,
                                               QStringLiteral("No such interface ") + iface));
      return;
    }
  }
  if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
    QVariant v;
    if (!value(a.at(1).toString(), v)) {
      connection.send(message.createErrorReply(QDBusError::UnknownProperty, a.at(1).toString()));
      return;
    }
    QDBusMessage reply = message.createReply();
    // Get must return a D-Bus variant, hence the extra QDBusVariant. In GetAll the QVariantMap
    // already goes out as a map of variants.
    reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(static_cast<qint32>(v.toInt()))));
    connection.send(reply);
  } else if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
    QVariantMap map;
    for (const char* n : {"BinVal1", "BinVal2", "BinTimecode"}) {
      QVariant v;
      value(QLatin1String(n), v);
      map.insert(QLatin1String(n), QVariant::fromValue(static_cast<qint32>(v.toInt())));
    }
    QDBusMessage reply = message.createReply();
    reply << map;
    connection.send(reply);
  } else if (member == QLatin1String("Set")) {
    connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("read-only")));
  } else {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
  }
}

void TAutomationServer::Remove(uint32_t id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return;
  // Copied because erasing the entry destroys the string that is still needed below.
  const QString owner = it->second.owner;
  // A member still running on this object keeps it alive until it returns
  // (the shared pointer in CallObject).
  objects_.erase(it);
  // The watch is per client, not per object: it stays while another object has the same owner, or
  // that object would outlive its client.
  bool ownerHasMore = false;
  for (const auto& [k, o] : objects_)
    if (o.owner == owner) ownerHasMore = true;
  if (!ownerHasMore && watcher_ && !owner.isEmpty()) watcher_->removeWatchedService(owner);
  // Runs from the event loop so that a Release reply is sent before the handler can end the
  // program. The map is tested again because an object may have been added in between.
  if (objects_.empty() && forAutomation_ && lastRelease_) QTimer::singleShot(0, this, [this] {
      if (objects_.empty() && lastRelease_) lastRelease_();
    });
}

void TAutomationServer::ClientGone(const QString& service) {
  // The ids are collected first because Remove erases from the map, which must not happen while it
  // is being walked.
  std::vector<uint32_t> ids;
  for (const auto& [id, o] : objects_)
    if (o.owner == service) ids.push_back(id);
  // Its calls still waiting are dropped with it.
  for (int i = queue_.size() - 1; i >= 0; --i)
    if (queue_[i].message.service() == service) queue_.removeAt(i);
  for (uint32_t id : ids) Remove(id);
}

void TAutomationServer::Hold(bool on) {
  // Set before waking, as the deferred work counts no calls while held_ is true.
  held_ = on;
  if (!on && !queue_.isEmpty()) zplat::WakeDeferredWork();
}

// Carries out one waiting call per run; the count given to the deferred work tells it whether more
// remain.
void TAutomationServer::RunQueued() {
  // Picked up again when the running operation ends.
  if (busy_ || held_ || zplat::OperationRunning() || queue_.isEmpty()) return;
  // Taken out by value before dispatching, since a member may let events through that append to or
  // remove from the queue.
  const Pending p = queue_.takeFirst();
  try {
    Dispatch(p.message, p.connection);
  } catch (const std::exception& e) {
    p.connection.send(Error(p.message, QString::fromLocal8Bit(e.what())));
  } catch (...) {
    p.connection.send(Error(p.message, QStringLiteral("Unbekannter Fehler")));
  }
}

}  // namespace zauto
