/*
 * Lets the user pick the CAN net to work with. SelectHardware builds a modal dialog, Fill probes
 * the nets and lists those that open and report a status, and ParseNetEntry turns the chosen
 * drop-down text back into a setting. That text is the sole carrier of the choice, so the format
 * written by Fill and the one read by ParseNetEntry must change together.
 */
#include "HwDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "lorvex/Lorvex.h"
#include "platform/Dialogs.h"

namespace harlocan {

namespace {

// The top two nibbles and the low byte are printed in hex: 0x4103 gives "4.1.03".
QString Version(uint16_t v) { return QString::asprintf("%X.%X.%02X", v >> 12, (v >> 8) & 0xF, v & 0xFF); }

QString BoardIdText(const CAN_IF_STATUS& st, int max) {
  // The zeroed buffer ends a short id with a null; qstrnlen stops there or at max, whichever comes
  // first.
  char id[17] = {};
  std::memcpy(id, st.boardid, sizeof st.boardid);
  return QString::fromLatin1(id, static_cast<int>(qstrnlen(id, static_cast<uint>(max))));
}

// Each of the three widgets may be null and is then skipped.
void Fill(QTreeWidget* list, QComboBox* combo, QLabel* libLabel, const BoardSetting& setting) {
  for (int net = 0; net <= 255; ++net) {
    NTCAN_HANDLE h;
    if (canOpen(net, 0, -1, -1, 0, 0, &h) != NTCAN_SUCCESS) continue;
    CAN_IF_STATUS st{};
    if (canStatus(h, &st) == NTCAN_SUCCESS) {
      if (list) {
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::asprintf("%3d", net));
        row->setText(1, BoardIdText(st, 10));
        row->setText(2, Version(st.driver));
        row->setText(3, st.firmware ? Version(st.firmware) : QString("N/A"));
        row->setText(4, Version(st.hardware));
        uint32_t serial = 0;
        // The top two nibbles become letters from 'A' on and the low 24 bits a decimal number:
        // 0x12000345 gives "BC000837".
        if (canIoctl(h, NTCAN_IOCTL_GET_SERIAL, &serial) == NTCAN_SUCCESS && serial != 0)
          row->setText(5, QString::asprintf("%c%c%06d", 'A' + static_cast<int>(serial >> 28),
                                            'A' + static_cast<int>((serial >> 24) & 0xF),
                                            static_cast<int>(serial & 0xFFFFFF)));
        else
          row->setText(5, "N/A");
      }
      if (combo) {
        // The net number is padded to three digits so that comparing the texts also orders the
        // nets by number.
        const QString entry = QString::asprintf("Net %03d (%s)", net, BoardIdText(st, 16).toLatin1().constData());
        // Kept sorted, as the drop-down list is.
        int at = 0;
        while (at < combo->count() && combo->itemText(at) < entry) ++at;
        combo->insertItem(at, entry);
        if (net == setting.netNo) combo->setCurrentIndex(at);
      }
      // Each net that answers overwrites the label, so the last one found decides the version
      // shown.
      if (libLabel) libLabel->setText(Version(st.dll));
    }
    // The handle serves the probe only and is given back whether or not the status could be read.
    canClose(h);
  }
}

}  // namespace

void ShowError(const char* text) {
  zplat::MessageBox(QString::fromLatin1(text), zplat::MsgIcon::Error, zplat::MsgButtons::OK, "HARLOCAN");
}

bool ParseNetEntry(const std::string& text, BoardSetting& out) {
  int net = -1;
  int used = 0;
  // %n is not counted in the result of sscanf, so used == 0 is the sign that the text stopped
  // matching before the bracket. "Net 005 (ABC)" gives net 5 and used 9, where the name begins.
  if (std::sscanf(text.c_str(), "Net %3d (%n", &net, &used) != 1 || used == 0) return false;
  // The board name as "%s" reads it: up to the first blank, then cut at the
  // first ')' within 16 characters, and never more than 15 characters.
  std::string rest = text.substr(static_cast<size_t>(used));
  const size_t blank = rest.find_first_of(" \t");
  if (blank != std::string::npos) rest.resize(blank);
  if (rest.size() > 16) rest.resize(16);
  const size_t close = rest.find(')');
  if (close != std::string::npos) rest.resize(close);
  // Takes effect when 16 characters were kept and none of them was a ')'.
  if (rest.size() > 15) rest.resize(15);
  out.netNo = net;
  out.boardId = rest;
  return true;
}

void SelectHardware(BoardSetting& setting) {
  // The cast comes first because qApp->thread() needs an existing application.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QThread::currentThread() != qApp->thread()) {
    ShowError("Creating HW selection dialog failed");
    return;
  }
  // The dialog lives on the stack and owns its widgets through their parents, so they go with it
  // on return.
  QDialog dlg;
  dlg.setObjectName("HarloHwDialog");
  dlg.setWindowTitle("CAN Hardware");
  dlg.setFont(QFont("MS Sans Serif", 8));
  dlg.resize(377 * 3 / 2, 175 * 2);  // dialog units of an 8-point font
  auto* outer = new QVBoxLayout(&dlg);
  auto* group = new QGroupBox("Available CAN interfaces", &dlg);
  auto* gl = new QVBoxLayout(group);
  auto* list = new QTreeWidget(group);
  list->setObjectName("ListView");
  list->setRootIsDecorated(false);
  list->setColumnCount(6);
  list->setHeaderLabels({"Net", "Board", "Driver Version", "Firmware Version", "Hardware Version", "Serial #"});
  const int widths[] = {40, 100, 80, 95, 100, 80};
  for (int i = 0; i < 6; ++i) list->setColumnWidth(i, widths[i]);
  gl->addWidget(list);
  outer->addWidget(group);
  outer->addWidget(new QLabel("Active CAN interface:", &dlg));
  auto* combo = new QComboBox(&dlg);
  combo->setObjectName("ComboBox");
  outer->addWidget(combo);
  auto* libRow = new QHBoxLayout;
  libRow->addWidget(new QLabel("LORVEX-Library:", &dlg));
  auto* libLabel = new QLabel("V 1.0.0", &dlg);
  libLabel->setObjectName("LibVersion");
  libRow->addWidget(libLabel);
  libRow->addStretch();
  auto* ok = new QPushButton("OK", &dlg);
  ok->setObjectName("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", &dlg);
  cancel->setObjectName("Cancel");
  libRow->addWidget(ok);
  libRow->addWidget(cancel);
  outer->addLayout(libRow);
  combo->setCurrentIndex(-1);
  Fill(list, combo, libLabel, setting);
  // QComboBox selects the first item put into an empty box by itself. When the stored net is not
  // in the list that selection is taken back, so OK without a pick keeps the old setting.
  if (setting.netNo < 0 || combo->findText(QString::asprintf("Net %03d", setting.netNo), Qt::MatchStartsWith) < 0)
    combo->setCurrentIndex(-1);
  QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
  const bool accepted = dlg.exec() == QDialog::Accepted;
  if (accepted && combo->currentIndex() >= 0) {
    // Parsed into a fresh object, so a text that does not parse leaves the caller's setting
    // untouched.
    BoardSetting chosen;
    if (ParseNetEntry(combo->currentText().toStdString(), chosen)) setting = chosen;
  }
}

}  // namespace harlocan
