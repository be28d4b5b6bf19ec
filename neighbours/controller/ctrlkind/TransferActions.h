#pragma once
// The transfer actions a controller-type plug-in adds to the main menu and
// to the node explorer's popup: upload, download and compare of the node's
// program and parameters. Each posts its window message to the main
// window, which carries the transfer out. The actions are enabled while
// the plug-in is loaded and the host reports the connection open (it
// resumes the plug-in's background only then and suspends it before a
// disconnect); the main window swallows a request that comes while not
// connected all the same.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "platform/Messages.h"

class QAction;
class QMenu;
class QMenuBar;

namespace ctrlkind {

class TransferActions : public QObject {
 public:
  explicit TransferActions(QObject* owner);
  ~TransferActions() override;

  void SetWindow(ZHWND mainWindow) { window_ = mainWindow; }
  void SetConnected(bool on);
  bool Connected() const { return connected_; }
  // A menu of its own in the main menu (removed again with the plug-in).
  void AddToMenuBar(QMenuBar* bar);
  // Below a separator in the node explorer's popup.
  void AddToPopup(QMenu* popup);
  const std::vector<QAction*>& Actions() const { return actions_; }

 private:
  struct Entry {
    const char* name;
    const char* caption;
    uint32_t msg;
    int32_t wParam;
    int32_t lParam;
  };
  ZHWND window_ = 0;
  bool connected_ = false;
  std::vector<QAction*> actions_;
  QPointer<QMenu> menu_;
};

}  // namespace ctrlkind
