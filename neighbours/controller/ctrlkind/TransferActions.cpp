#include "TransferActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include "shared/Messages.h"

namespace ctrlkind {

TransferActions::TransferActions(QObject* owner) : QObject(owner) {
  // Upload program: the plain listing (number 0), its length counted in
  // bytes (lParam 0).
  static const Entry entries[] = {
      {"ActionUploadProgram", QT_TRANSLATE_NOOP("TControllerTyp", "Programm auslesen"), WM_ZV_UPLOAD_PROGRAM, 0, 0},
      {"ActionUploadParameters", QT_TRANSLATE_NOOP("TControllerTyp", "Parameter auslesen"), WM_ZV_UPLOAD_PARAMS, 0, 0},
      {"ActionUploadParameterFile", QT_TRANSLATE_NOOP("TControllerTyp", "Parameterdatei mit Programm auslesen"), WM_ZV_UPLOAD_PARAMFILE, 0, 0},
      {"ActionDownloadProgram", QT_TRANSLATE_NOOP("TControllerTyp", "Programm senden"), WM_ZV_DOWNLOAD_PROGRAM, 0, 0},
      {"ActionDownloadParameters", QT_TRANSLATE_NOOP("TControllerTyp", "Parameter senden"), WM_ZV_DOWNLOAD_PARAMS, 0, 0},
      {"ActionCompareProgram", QT_TRANSLATE_NOOP("TControllerTyp", "Programm vergleichen"), WM_ZV_COMPARE_PROGRAM, 0, 0},
      {"ActionCompareParameters", QT_TRANSLATE_NOOP("TControllerTyp", "Parameter vergleichen"), WM_ZV_COMPARE_PARAMS, 0, 0},
      {"ActionCompareParameterFile", QT_TRANSLATE_NOOP("TControllerTyp", "Parameterdatei vergleichen"), WM_ZV_COMPARE_PARAMFILE, 0, 0},
  };
  for (const Entry& e : entries) {
    auto* a = new QAction(QCoreApplication::translate("TControllerTyp", e.caption), this);
    a->setObjectName(QString::fromLatin1(e.name));
    a->setEnabled(false);
    const Entry copy = e;
    connect(a, &QAction::triggered, this, [this, copy] {
      if (connected_ && window_) zw_post_message(window_, copy.msg, copy.wParam, copy.lParam);
    });
    actions_.push_back(a);
  }
}

// The menu goes first; the actions and separators are children of this object and are deleted
// afterwards by the QObject destructor. A menu that was never made is null here, which delete
// accepts.
TransferActions::~TransferActions() { delete menu_.data(); }

void TransferActions::SetConnected(bool on) {
  connected_ = on;
  for (QAction* a : actions_) a->setEnabled(on);
}

void TransferActions::AddToMenuBar(QMenuBar* bar) {
  if (!bar || menu_) return;
  // Owned by us, shown by the bar: deleting it takes it off the bar.
  menu_ = new QMenu(QCoreApplication::translate("TControllerTyp", "Über&tragung"));
  menu_->setObjectName(QStringLiteral("MenuTransfer"));
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (i == 3 || i == 5) menu_->addSeparator();
    menu_->addAction(actions_[i]);
  }
  bar->addMenu(menu_);
}

void TransferActions::AddToPopup(QMenu* popup) {
  if (!popup) return;
  // Ours, so that it leaves the popup with the actions.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  popup->addAction(separator);
  for (QAction* a : actions_) popup->addAction(a);
}

}  // namespace ctrlkind
