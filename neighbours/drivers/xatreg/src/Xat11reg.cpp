/*
 * Answers two questions about the simulated boards: which one the user picks, and what the
 * configuration of a given board number is. Both paths walk the vci2sim board list by position and
 * have Fill write the caller's record, so a picked board and a looked-up one are described alike.
 * They return 1 when the record was filled and 0 otherwise.
 */
#include "xatreg/Xat11reg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "platform/VersionMarker.h"
#include "vci2/Vci2.h"

ZORVAN_VERSION_MARKER(XAT11REG_VERSION);

#define XAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void Copy(char* dst, const char* src) {
  // The destination must offer 256 bytes; longer text is cut and still terminated, and null
  // becomes empty text.
  std::snprintf(dst, 256, "%s", src ? src : "");
}

void Fill(int i, XAT_BoardCFG* cfg) {
  cfg->board_no = static_cast<uint16_t>(vci2sim_board_index(i));
  cfg->board_type = vci2sim_board_type(i);
  Copy(cfg->sz_brd_name, vci2sim_board_name(i));
  Copy(cfg->sz_manufacturer, "IXXAT (simulated)");
  char info[64];
  std::snprintf(info, sizeof info, "type %d, index %d", vci2sim_board_type(i), vci2sim_board_index(i));
  Copy(cfg->sz_brd_info, info);
  Copy(cfg->sz_CardAddString, "");
}
}  // namespace

XAT_EXPORT int32_t XAT_SelectHardware(uint32_t, XAT_BoardCFG* cfg) {
  try {
    // Widgets may only be used on the application's GUI thread, so other callers get 0 before a
    // dialog is built.
    if (!cfg || !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != qApp->thread())
      return 0;
    QDialog dlg;
    dlg.setObjectName("XatSelectHardware");
    dlg.setWindowTitle("Hardware Selection");
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName("BoardList");
    int preselect = 0;
    for (int i = 0; i < vci2sim_board_count(); ++i) {
      list->addItem(QString::fromLatin1(vci2sim_board_name(i)));
      // On entry cfg carries the previous choice; without a match the first row stays selected.
      if (vci2sim_board_type(i) == cfg->board_type && vci2sim_board_index(i) == cfg->board_no) preselect = i;
    }
    list->setCurrentRow(preselect);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Rows were added in board order, so the row doubles as the board position. With no boards the
    // row is -1, and cfg stays unchanged.
    if (dlg.exec() != QDialog::Accepted || list->currentRow() < 0) return 0;
    Fill(list->currentRow(), cfg);
    return 1;
  } catch (...) {
    return 0;
  }
}

XAT_EXPORT int32_t XAT_InstallHardware(uint32_t) { return 1; }

XAT_EXPORT int32_t XAT_GetConfig(uint16_t boardNo, XAT_BoardCFG* cfg) {
  if (!cfg) return 0;
  for (int i = 0; i < vci2sim_board_count(); ++i) {
    if (vci2sim_board_index(i) == boardNo) {
      Fill(i, cfg);
      return 1;
    }
  }
  return 0;
}
