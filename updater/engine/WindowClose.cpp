/*
 * Asks a window in another process to close through two blocking session bus calls: the first
 * reads its properties to confirm its identity, the second delivers the close message and waits
 * for the answer.
 */
#include "WindowClose.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QVariantMap>
#include <climits>

namespace patchwell {

CloseResult CloseWindow(const QString& className, const QString& caption) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return CloseResult::NotFound;
  QDBusMessage get = QDBusMessage::createMethodCall(kWindowService, kWindowPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
  get << QString::fromLatin1(kWindowInterface);
  const QDBusMessage props = bus.call(get, QDBus::Block, 5000);
  // An error reply, which includes no answer within 5 seconds, counts as no window, so nothing is
  // sent.
  if (props.type() != QDBusMessage::ReplyMessage || props.arguments().isEmpty()) return CloseResult::NotFound;
  const QVariantMap map = qdbus_cast<QVariantMap>(props.arguments().at(0));
  // Both must match exactly, case included; a missing property reads as an empty string.
  if (map.value(QStringLiteral("ClassName")).toString() != className ||
      map.value(QStringLiteral("Caption")).toString() != caption)
    return CloseResult::NotFound;
  QDBusMessage send = QDBusMessage::createMethodCall(kWindowService, kWindowPath, kWindowInterface,
                                                     QStringLiteral("SendMessage"));
  // The casts fix the D-Bus signature as "uui".
  send << quint32(kWM_CLOSE) << quint32(0) << qint32(0);
  // Like SendMessage: no time-out, the user may take a while over the
  // main program's save questions; the bus answers if the program leaves.
  const QDBusMessage reply = bus.call(send, QDBus::Block, INT_MAX);
  // The reply's content is not examined, so Handled means the call was answered, not that the
  // window closed.
  return reply.type() == QDBusMessage::ReplyMessage ? CloseResult::Handled : CloseResult::Failed;
}

}  // namespace patchwell
