#include "ui/MainWindowBus.h"

#include <QDBusError>
#include <QWidget>
#include <exception>

#include "platform/Guarded.h"
#include "platform/Operation.h"

TMainWindowBus::TMainWindowBus(QWidget* window, QDBusConnection bus) : window_(window), bus_(bus) {
  deferredWork_ = zplat::AddDeferredWork([this] { return pendingCloses_.isEmpty() ? 0 : 1; },
                                         [this] { CloseDeferred(); });
}

TMainWindowBus::~TMainWindowBus() {
  zplat::RemoveDeferredWork(deferredWork_);
  for (const QDBusMessage& m : pendingCloses_) bus_.send(m.createReply(0));
  if (named_) bus_.unregisterService(QString::fromLatin1(kService));
  if (registered_) bus_.unregisterObject(QString::fromLatin1(kPath));
}

bool TMainWindowBus::Publish() {
  if (!bus_.isConnected()) return false;
  registered_ = bus_.registerObject(QString::fromLatin1(kPath), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  // The name comes last, so whoever sees it finds the object already there.
  if (registered_) named_ = bus_.registerService(QString::fromLatin1(kService));
  return registered_ && named_;
}

QString TMainWindowBus::className() const {
  return window_ ? QString::fromLatin1(window_->metaObject()->className()) : QString();
}

QString TMainWindowBus::caption() const { return window_ ? window_->windowTitle() : QString(); }

int TMainWindowBus::SendMessage(uint msg, uint wParam, int lParam) {
  (void)wParam;
  (void)lParam;
  if (msg != kWM_CLOSE) {
    // Outside programs may only ask the window to close.
    if (calledFromDBus())
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only WM_CLOSE (0x10) is accepted, not 0x%1")
                                                   .arg(msg, 0, 16));
    return 0;
  }
  if (!window_) return 0;
  if (zplat::OperationRunning() && calledFromDBus()) {
    setDelayedReply(true);
    pendingCloses_.append(message());
    return 0;
  }
  // Synchronous: the save questions run now; the answer goes back when
  // the window has handled the close, whether it closed or not.
  zplat::Guarded("close from the bus", [this] { window_->close(); });
  return 0;
}

void TMainWindowBus::CloseDeferred() {
  if (pendingCloses_.isEmpty() || zplat::OperationRunning()) return;
  const QList<QDBusMessage> waiting = pendingCloses_;
  pendingCloses_.clear();
  zplat::Guarded("close from the bus", [this] {
    if (window_) window_->close();
  });
  for (const QDBusMessage& m : waiting) bus_.send(m.createReply(0));
}
