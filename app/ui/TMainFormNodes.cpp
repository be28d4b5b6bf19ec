// The node explorer: scanning all connections into the tree, choosing a
// node, and the online and offline display around it.
#include <QIcon>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPainter>
#include <QPixmap>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "core/MainStrings.h"
#include "core/SetupStep.h"
#include "core/ZorvanApp.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Operation.h"
#include "platform/ScopeGuard.h"
#include "setup/Setup.h"
#include "ui/ActivityAnimation.h"
#include "ui/StatusLine.h"
#include "ui/AboutForm.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

namespace {
// Set by ScanNodes only for items whose absolute tree index lies inside the table; the index then
// doubles as the table slot. RecordOf reads it back.
constexpr int kRecordRole = Qt::UserRole + 2;  // index into NodeExplorer.TreeNodes
// The item's own copy of its record, so that an item beyond the table's
// 255 entries can still be chosen.
constexpr int kOwnRecordRole = Qt::UserRole + 3;

// Puts a and b in place of the first two %d, in that order. Each search starts at the front again,
// which works because the digits put in contain no %d. "%d, %d" with 126 and 66 gives "126, 66"; a
// missing placeholder drops its value.
QString Format2(QString text, int a, int b) {
  for (int v : {a, b}) {
    const int pos = text.indexOf(QStringLiteral("%d"));
    if (pos >= 0) text.replace(pos, 2, QString::number(v));
  }
  return text;
}

// Linear search by pointer. Callers use the position to step to the neighbouring row, so they must
// handle -1 first.
int AbsIndex(const std::vector<QTreeWidgetItem*>& items, const QTreeWidgetItem* item) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == item) return static_cast<int>(i);
  return -1;
}

// Stores the six fields as a list. Their order and number must match RecordOf, which reads them by
// position and rejects a list of any other size. The plug-in name travels as raw bytes, so no text
// conversion touches it.
void KeepRecord(QTreeWidgetItem* item, const TreeNodeDataTyp& rec) {
  item->setData(0, kOwnRecordRole,
                QVariantList{rec.InterfaceIndex, rec.ProtocolIndex, rec.TypeId, QByteArray::fromStdString(rec.PluginName),
                             rec.Param1, rec.Param2});
}

// The entry of the table when the item has one, else the item's own copy.
std::optional<TreeNodeDataTyp> RecordOf(const QTreeWidgetItem* item) {
  const QVariant v = item->data(0, kRecordRole);
  if (v.isValid()) {
    const int i = v.toInt();
    if (i >= 0 && i < kTreeNodeCount) return NodeExplorer.TreeNodes[static_cast<std::size_t>(i)];
  }
  const QVariantList own = item->data(0, kOwnRecordRole).toList();
  // Rows that never got a record, such as the PC, the interfaces and the node descriptions, give
  // an empty list and end here.
  if (own.size() != 6) return std::nullopt;
  return TreeNodeDataTyp{own[0].toInt(), own[1].toInt(), own[2].toInt(), own[3].toByteArray().toStdString(),
                         own[4].toInt(), own[5].toInt()};
}
}  // namespace

// The pictures of the node explorer's states: 1 the PC, 2 the connected
// drive, 3 no node (a prohibition sign), 4 a connection online (a board),
// 5 offline (the board crossed out).
QIcon NodeStateIcon(int index) {
  if (index < 1 || index > 5) return QIcon();
  // Each picture is drawn on its first request and then reused. The slots match the state numbers,
  // so slot 0 stays unused. Pixmaps need a running GUI application, so this must not be called
  // before one exists.
  static QIcon icons[6];
  if (!icons[index].isNull()) return icons[index];
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 1:
      g.setPen(Qt::darkGray);
      g.setBrush(QColor(70, 110, 200));
      g.drawRect(2, 2, 12, 9);
      g.fillRect(6, 12, 4, 2, Qt::darkGray);
      g.fillRect(4, 14, 8, 1, Qt::darkGray);
      break;
    case 2:
      g.setPen(Qt::black);
      g.setBrush(QColor(60, 60, 60));
      g.drawRect(3, 1, 10, 14);
      g.setBrush(QColor(0, 200, 0));
      g.drawEllipse(QPointF(8, 5), 2, 2);
      break;
    case 3:
      g.setPen(QPen(QColor(210, 0, 0), 2));
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(QPointF(8, 8), 6, 6);
      g.drawLine(QPointF(4, 4), QPointF(12, 12));
      break;
    // States 4 and 5 share the board; 5 adds the red cross on top.
    default:
      g.setPen(QColor(0, 90, 0));
      g.setBrush(QColor(40, 150, 60));
      g.drawRect(1, 4, 14, 8);
      // Draws four contacts, at x = 3, 6, 9 and 12.
      for (int x = 3; x < 14; x += 3) g.fillRect(x, 12, 1, 3, QColor(200, 170, 0));
      if (index == 5) {
        g.setPen(QPen(QColor(220, 0, 0), 2));
        g.drawLine(QPointF(2, 2), QPointF(14, 14));
        g.drawLine(QPointF(14, 2), QPointF(2, 14));
      }
      break;
  }
  // Painting has to end before the pixmap is copied into the icon.
  g.end();
  icons[index] = QIcon(pm);
  return icons[index];
}

namespace {
// The file window's caret position in status panel 1 after a click, and
// the connection state back in it when the window loses the focus.
class FileWindowStatus : public QObject {
 public:
  // The form is the QObject parent, so the filter is deleted together with it.
  FileWindowStatus(TMainForm* form, QPlainTextEdit* file) : QObject(form), form_(form), file_(file) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // The filter sits on the editor and on its viewport. Focus events count only for the editor
    // itself, while mouse releases reach the viewport.
    if (e->type() == QEvent::FocusOut && watched == file_) {
      form_->StatusLine()->SetPanelText(1, form_->Online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    } else if (e->type() == QEvent::MouseButtonRelease) {
      const QTextCursor c = file_->textCursor();
      // Block and column count from zero, so a caret at the start of the fifth line shows as 5:1.
      form_->StatusLine()->SetPanelText(
          1, QString::number(c.blockNumber() + 1) + ":" + QString::number(c.positionInBlock() + 1));
    }
    // Returning false passes the event on, so the editor still handles it as usual.
    return false;
  }

 private:
  TMainForm* form_;
  QPlainTextEdit* file_;
};
}  // namespace

void TMainForm::SetupNodeExplorer() {
  auto* fileStatus = new FileWindowStatus(this, ui_->RichEdit2);
  ui_->RichEdit2->installEventFilter(fileStatus);
  ui_->RichEdit2->viewport()->installEventFilter(fileStatus);
  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupActionBar1"));
  popup_->addAction(ui_->ExtrasOfflineModus);
  QTreeWidget* tree = ui_->TreeView1;
  connect(tree, &QTreeWidget::customContextMenuRequested, this, [this, tree](const QPoint& pos) {
    PopupActionBar1Popup();
    popup_->exec(tree->viewport()->mapToGlobal(pos));
  });
  connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
    // A double click inside another long operation's pump is ignored; the
    // outside calls that wait run before the choice.
    if (!zplat::MayStartOperation()) return;
    if (zcore::TSetupStep::Running()) return;
    try {
      TreeView1DblClick();
    } catch (const std::exception& e) {
      zplat::MessageBox(QString::fromLocal8Bit(e.what()), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
    }
  });
  // A double click chooses; it does not fold the item.
  tree->setExpandsOnDoubleClick(false);
  // Connection settings: after OK the list is rebuilt and scanned anew.
  connect(ui_->TerminalVerbindungen1, &QAction::triggered, this, [this] {
    if (!zplat::MayStartOperation() || zcore::TSetupStep::Running()) return;
    zplat::OperationScope running;
    repaint();
    if (zsetup::EditConnections(this) && app_) {
      app_->BuildConnectionList();
      ScanNodes(true);
    }
  });
  // Offline work: a controller chosen by hand, handed on like a node choice.
  connect(ui_->ExtrasOfflineModus, &QAction::triggered, this, [this] {
    const InterfaceKnotenTyp* entry = CurrentEntry();
    if (!app_ || NodeExplorer.CurrentInterface < 0 || !entry) return;
    SContTyp choice;
    if (!zsetup::ChooseOfflineController(this, entry->Name == "CAN", choice)) return;
    app_->LoadControllerType(choice);
    NodeExplorer.ControllerTypeId = choice.TypeId;
    ShowNodeInfo();
  });
  // The assistant buttons ask the controller-type plug-in to open its windows.
  connect(ui_->ActionMotor, &QAction::triggered, this, [this] {
    if (!app_) return;
    app_->CtrlTypeQuery(kQueryOpenMotorAssistant);
    RefreshNodeTexts();
  });
  connect(ui_->ActionConfig, &QAction::triggered, this, [this] {
    if (app_) app_->CtrlTypeQuery(kQueryOpenConfigWindow);
  });
  connect(ui_->ActionTuning, &QAction::triggered, this, [this] {
    if (app_) app_->CtrlTypeQuery(kQueryOpenTuningAssistant);
  });
}

QWidget* TMainForm::MainMenuBar() { return ui_->ActionMainMenuBar1; }
QWidget* TMainForm::ToolBar() { return ui_->ActionToolBar1; }
QMenu* TMainForm::PopupBar() { return popup_; }
void TMainForm::SetFirmwareActionEnabled(bool on) { ui_->ExtrasFirmora->setEnabled(on); }

// Only feature 1 has an effect; other numbers are ignored.
void TMainForm::SetControllerFeature(int32_t feature, bool on) {
  if (feature == 1) DebuggerAvailable = on;
}

// Rebuilds the assistant buttons from a bit mask: 1 motor, 2 configuration, 4 tuning. Mask 5 gives
// motor and tuning, in that order, after the connection button; mask 0 leaves the connection
// button alone.
void TMainForm::SetWizardButtons(int32_t mask) {
  auto* layout = qobject_cast<QVBoxLayout*>(ui_->CategoryButtonsWizards->layout());
  // findChildren returns its own list, so deleting buttons does not disturb the loop. Only direct
  // children are taken, which spares buttons nested deeper.
  for (QToolButton* b : ui_->CategoryButtonsWizards->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (b != ui_->ButtonVerbindung) delete b;
  // Taken after the deletions, because a deleted button also leaves the layout and could shift the
  // position.
  int at = layout->indexOf(ui_->ButtonVerbindung) + 1;
  const std::pair<int, QAction*> buttons[] = {{1, ui_->ActionMotor}, {2, ui_->ActionConfig}, {4, ui_->ActionTuning}};
  for (const auto& [bit, action] : buttons) {
    if (!(mask & bit)) continue;
    auto* b = new QToolButton(ui_->CategoryButtonsWizards);
    b->setObjectName(QStringLiteral("Button") + action->objectName());
    b->setDefaultAction(action);
    b->setMinimumSize(110, 36);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->insertWidget(at++, b);
    // Buttons added while the category is folded stay hidden.
    b->setVisible(!WizardCategoryCollapsed());
  }
}

void TMainForm::ScanStatus(const QString& text) {
  // The splash screen, while it exists, shows the start-up progress.
  if (SplashForm) {
    SplashForm->SetStatus(text);
    return;
  }
  statusLine_->SetSimpleText(text);
  // Painted at once, because the scan holds up the event loop and a normal update would appear
  // late.
  statusLine_->repaint();
  repaint();
}

// Joins up to three description parts with loaded texts. With A, B and C the result is "A-", text
// 36, B, text 37, C. B alone gets text 36 in front, C alone stands by itself, and with no part at
// all text 38 is used.
QString TMainForm::NodeDescription(const ScanListTyp& node) {
  QString text;
  const QString d1 = zplat::FromAnsi(node.Description1), d2 = zplat::FromAnsi(node.Description2),
                d3 = zplat::FromAnsi(node.Description3);
  if (!d1.isEmpty()) text = d1 + "-" + zcore::LoadStr(36) + " ";
  if (!d2.isEmpty()) {
    if (text.isEmpty()) text = zcore::LoadStr(36) + " ";
    text += d2 + " ";
  }
  if (!d3.isEmpty()) {
    if (!text.isEmpty()) text += zcore::LoadStr(37) + " ";
    text += d3;
  }
  if (text.isEmpty()) text = zcore::LoadStr(38);
  return text;
}

void TMainForm::ScanNodes(bool initFlag) {
  // While a wizard step runs only its own scan passes.
  const zcore::SetupEntry entry = zcore::TSetupStep::Enter();
  if (entry == zcore::SetupEntry::Refused || !app_) return;
  if (entry != zcore::SetupEntry::Own && !ui_->TerminalKnotensuche1->isEnabled()) return;
  zplat::OperationScope running;
  // Whatever happens below, the window hears its plug-ins again, the
  // action comes back and the cursor is normal.
  zplat::PausedHandling paused(WindowHandle());
  ui_->TerminalKnotensuche1->setEnabled(false);
  zplat::ScopeGuard restore([this] {
    statusLine_->SetSimpleText(QString());
    statusLine_->SetSimplePanel(false);
    ui_->TerminalKnotensuche1->setEnabled(!zcore::TSetupStep::Running());
    zplat::SetBusyCursor(false);
  });
  zplat::SetBusyCursor(true);
  ui_->Animate1->Stop();
  app_->SuspendBackground();

  QTreeWidget* tree = ui_->TreeView1;
  tree->setToolTip(QString());
  tree->clear();
  auto* top = new QTreeWidgetItem(tree, {QStringLiteral("Axiscope")});
  SetStateIndex(top, 1);
  int count = 1;  // items so far = the absolute index of the next one
  NodeExplorer.NodesFound = 0;
  repaint();
  NodeExplorer.ControllerTypeId = 0;
  statusLine_->SetSimplePanel(true);

  auto addRecord = [&](QTreeWidgetItem* item, const TreeNodeDataTyp& rec) {
    // The table has 255 records; items beyond it keep only their own copy.
    KeepRecord(item, rec);
    if (count - 1 < kTreeNodeCount) {
      NodeExplorer.TreeNodes[static_cast<std::size_t>(count - 1)] = rec;
      item->setData(0, kRecordRole, count - 1);
    }
  };
  for (int k = 0; k < NodeExplorer.InterfaceCount && k < kConnectionSlots; ++k) {
    InterfaceKnotenTyp& entry = NodeExplorer.Interfaces[static_cast<std::size_t>(k)];
    auto* ifItem = new QTreeWidgetItem(tree, {zplat::FromAnsi(entry.Name)});
    ++count;
    SetStateIndex(ifItem, 4);
    entry.FoundNodes = 0;
    const int32_t range = entry.ScanMax - entry.ScanMin;
    const int32_t estimate = static_cast<int32_t>(range * 0.5) + 3;
    int32_t last = entry.ScanMax;
    if (range > 10) {
      zplat::SetBusyCursor(false);
      const int answer = zplat::MessageBox(Format2(zcore::LoadStr(22), range, estimate), zplat::MsgIcon::Question,
                                           zplat::MsgButtons::YesNo, windowTitle());
      last = answer == zplat::IDYES ? entry.ScanMax : entry.ScanMin + 10;
      repaint();
      zplat::SetBusyCursor(true);
    }
    const int32_t first = entry.ScanMin;
    repaint();
    for (int j = 0; j < entry.ProtocolCount && j < kMaxProtocols; ++j) {
      const QString protocol = zplat::FromAnsi(entry.Protocol[static_cast<std::size_t>(j)]);
      ScanStatus(QStringLiteral(" Init Interface ") + protocol + QStringLiteral("..."));
      const TOpenResult r = app_->OpenConnection(k, j, initFlag);
      if (!PluginReady(r)) {
        Online = false;
        statusLine_->SetPanelText(1, QStringLiteral("Offline"));
        ui_->TerminalVerbindungTrennen1->setText(zcore::LoadStr(24));
        repaint();
        SetStateIndex(ifItem, 5);
        continue;
      }
      if (r == TOpenResult::Connected) {
        Online = true;
        statusLine_->SetPanelText(1, QStringLiteral("Online"));
        ui_->TerminalVerbindungTrennen1->setText(zcore::LoadStr(23));
      } else {
        ShowOffline(0);
      }
      try {
        ScanStatus(QStringLiteral(" Scan Interface ") + zplat::FromAnsi(entry.Name) + QStringLiteral("..."));
        const int32_t n = app_->ScanNodeRange(first, last);
        if (n < 1) {
          auto* none = new QTreeWidgetItem(ifItem, {zcore::LoadStr(14) + " (" + protocol + ")"});
          ++count;
          SetStateIndex(none, 3);
          TreeNodeDataTyp rec;
          rec.InterfaceIndex = k;
          rec.ProtocolIndex = j;
          addRecord(none, rec);
        } else {
          for (int32_t i = 0; i < n; ++i) {
            ScanListTyp node;
            if (!app_->GetScanRecord(i, node)) break;
            auto* nodeItem = new QTreeWidgetItem(ifItem, {QStringLiteral("Node ") + QString::number(node.NodeNr)});
            ++count;
            TreeNodeDataTyp rec{k, j, node.TypeId, node.PluginName, node.Param1, node.Param2};
            addRecord(nodeItem, rec);
            new QTreeWidgetItem(nodeItem, {NodeDescription(node)});
            ++count;
            tree->repaint();
          }
          entry.FoundNodes += n;
        }
      } catch (const std::exception& e) {
        zplat::MessageBox(QString::fromLocal8Bit(e.what()), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
      }
    }
    NodeExplorer.NodesFound += entry.FoundNodes;
    tree->repaint();
  }
  tree->expandAll();
  statusLine_->SetSimpleText(QString());
  statusLine_->SetSimplePanel(false);
  ui_->TerminalScript1->setEnabled(true);

  // The item to connect to.
  const auto items = TreeItems();
  const int total = static_cast<int>(items.size());
  QTreeWidgetItem* choose = nullptr;
  if (NodeExplorer.NodesFound > 0) {
    if (Ini.SelectedTreeNode > 0 && total > Ini.SelectedTreeNode &&
        items[static_cast<std::size_t>(Ini.SelectedTreeNode)]->childCount() == 0) {
      choose = items[static_cast<std::size_t>(Ini.SelectedTreeNode)];
    } else if (total > 3) {
      for (int i = 0; i + 1 < total; ++i)
        if (items[static_cast<std::size_t>(i)]->text(0).startsWith(QLatin1String("Node"))) {
          choose = items[static_cast<std::size_t>(i) + 1];
          break;
        }
    }
  } else if (const InterfaceKnotenTyp* entry = CurrentEntry()) {
    Ini.NodeNr = 0;
    Ini.NodePrefix.clear();
    statusLine_->SetPanelText(0, zplat::FromAnsi(entry->Name));
    if (total > 2) choose = items[2];
    else if (total > 1) choose = items[1];
  } else if (total > 1) {
    choose = items[1];
  }
  if (choose) tree->setCurrentItem(choose);
  TreeView1DblClick();
}

void TMainForm::TreeView1DblClick() {
  QTreeWidget* tree = ui_->TreeView1;
  QTreeWidgetItem* selected = tree->currentItem();
  if (!selected || !app_) return;
  zplat::OperationScope running;
  tree->expandRecursively(tree->currentIndex());
  auto items = TreeItems();
  QTreeWidgetItem* item = selected;
  if (item->text(0).left(4) == QLatin1String("Node")) {
    const int a = AbsIndex(items, item);
    if (a >= 0 && a + 1 < static_cast<int>(items.size())) item = items[static_cast<std::size_t>(a) + 1];
  }
  const int state = StateIndex(item);
  if (state == 1 || state == 4) return;
  if (state == 5) {
    for (std::size_t i = 1; i < items.size(); ++i)
      if (StateIndex(items[i]) == 4) return;
    app_->LoadControllerType(SContTyp{});
    NodeExplorer.ControllerTypeId = 0;
    Ini.NodePrefix.clear();
  }
  // Restored on every way out: handling, cursor, status bar.
  zplat::PausedHandling paused(WindowHandle());
  zplat::BusyCursorScope busy;
  zplat::ScopeGuard restore([this] {
    statusLine_->SetSimpleText(QString());
    statusLine_->SetSimplePanel(false);
  });
  app_->SuspendBackground();
  ui_->Animate1->Stop();
  for (int p : {2, 3, 4}) statusLine_->SetPanelText(p, QString());
  statusLine_->SetSimplePanel(true);
  for (std::size_t i = 1; i < items.size(); ++i)
    if (StateIndex(items[i]) == 2) SetStateIndex(items[i], -1);
  tree->repaint();

  auto openIfOther = [&](int32_t k, int32_t j) {
    if (k != NodeExplorer.CurrentInterface || j != NodeExplorer.CurrentProtocol) {
      const std::string path = k >= 0 && k < NodeExplorer.InterfaceCount && j >= 0 && j < kMaxProtocols
                                   ? NodeExplorer.Interfaces[static_cast<std::size_t>(k)].Protocol[static_cast<std::size_t>(j)]
                                   : std::string();
      statusLine_->SetSimpleText(QStringLiteral(" Init Interface ") + zplat::FromAnsi(path) + QStringLiteral("..."));
      statusLine_->repaint();
      ShowOpened(app_->OpenConnection(k, j, false));
      return true;
    }
    return false;
  };

  if (state == -1) {
    const int a = AbsIndex(items, item);
    QTreeWidgetItem* nodeItem = a > 0 ? items[static_cast<std::size_t>(a) - 1] : nullptr;
    const std::optional<TreeNodeDataTyp> rec = nodeItem ? RecordOf(nodeItem) : std::nullopt;
    if (rec) {
      bool ok = false;
      const int number = nodeItem->text(0).mid(5).toInt(&ok);
      Ini.NodeNr = ok ? number : -1;
      Ini.NodePrefix = std::to_string(Ini.NodeNr);
      const TreeNodeDataTyp r = *rec;
      if (!openIfOther(r.InterfaceIndex, r.ProtocolIndex)) {
        if (Online) ShowOnline();
        else ShowOffline(0);
      }
      const InterfaceKnotenTyp* entry = CurrentEntry();
      if (Ini.NodeNr < 1 && entry && entry->FoundNodes == 1) Ini.NodePrefix.clear();
      app_->LoadControllerType(SContTyp{r.TypeId, r.PluginName, r.Param1, r.Param2});
      NodeExplorer.ControllerTypeId = r.TypeId;
      if (Online) app_->ResumeBackground();
      SetStateIndex(nodeItem, 2);
      items = TreeItems();
      for (std::size_t i = 1; i < items.size(); ++i)
        if (StateIndex(items[i]) == 2) {
          Ini.SelectedTreeNode = static_cast<int32_t>(i) + 1;
          break;
        }
      tree->repaint();
    }
  } else if (state == 3) {
    if (const std::optional<TreeNodeDataTyp> rec = RecordOf(item)) {
      const TreeNodeDataTyp r = *rec;
      openIfOther(r.InterfaceIndex, r.ProtocolIndex);
    }
    app_->LoadControllerType(SContTyp{});
    NodeExplorer.ControllerTypeId = 0;
    Ini.NodePrefix.clear();
  }
  // The node's description, or offline without a controller type.
  if (NodeExplorer.CurrentInterface >= 0) {
    ShowNodeInfo();
  } else {
    ShowOffline(0);
    app_->LoadControllerType(SContTyp{});
    NodeExplorer.ControllerTypeId = 0;
    Ini.NodePrefix.clear();
    tree->setToolTip(QString());
    tree->repaint();
  }
  if (NodeExplorer.ControllerTypeFile.empty()) {
    popup_->clear();
    popup_->addAction(ui_->ExtrasOfflineModus);
  }
  zplat::SetBusyCursor(false);
  statusLine_->SetSimpleText(QString());
  statusLine_->SetSimplePanel(false);
  LeaveProgramEdit();
  NeedsDownload = 1;
  Debugger().ClearAllMarks();
  SetActiveTab(ui_->SheetHistorie);
  if (PassiveMode) app_->SetPassiveMode(true);
}

void TMainForm::ShowOpened(TOpenResult r) {
  if (r == TOpenResult::Connected) ShowOnline();
  else if (r == TOpenResult::NotConnected) ShowOffline(0);
  else ShowOffline(1);
}

void TMainForm::ShowNodeInfo() {
  QString text;
  if (const InterfaceKnotenTyp* entry = CurrentEntry()) {
    const QString name = zplat::FromAnsi(entry->Name);
    text = zcore::LoadStr(44);
    if (!Ini.NodePrefix.empty()) text += QStringLiteral("ID: ") + zplat::FromAnsi(Ini.NodePrefix) + "\n";
    text += zcore::LoadStr(45) + " " + name + "\n";
    text += zcore::LoadStr(47) + " " + QString::number(entry->BaudRate) +
            (entry->Name == "CAN" ? tr(" KBaud\n") : tr(" Baud\n"));
    const int j = NodeExplorer.CurrentProtocol;
    text += zcore::LoadStr(46) + " " +
            (j >= 0 && j < kMaxProtocols ? zplat::FromAnsi(entry->Protocol[static_cast<std::size_t>(j)]) : QString()) +
            "\n";
    text += tr("ControllerTyp: ") + QString::number(NodeExplorer.ControllerTypeId) + "\n";
    text += tr("ControllerTyp Plug-in: ") + zplat::FromAnsi(NodeExplorer.ControllerTypeFile);
  }
  ui_->TreeView1->setToolTip(text);
  ui_->TreeView1->repaint();
}

// Scans just the chosen node again and rewrites its description row. SelectedTreeNode points to
// that row, so it must be at least 1 for the node row above it to exist.
void TMainForm::RefreshNodeTexts() {
  if (!app_ || Ini.SelectedTreeNode < 1) return;
  const int32_t n = app_->ScanNodeRange(Ini.NodeNr, Ini.NodeNr);
  const auto items = TreeItems();
  const int sel = Ini.SelectedTreeNode;
  if (sel >= static_cast<int>(items.size())) return;
  for (int32_t i = 0; i < n; ++i) {
    ScanListTyp node;
    if (!app_->GetScanRecord(i, node)) break;
    // Compares the row above with the scanned number, so an index left over from another tree does
    // not overwrite a foreign row.
    if (items[static_cast<std::size_t>(sel) - 1]->text(0) == QStringLiteral("Node ") + QString::number(node.NodeNr))
      items[static_cast<std::size_t>(sel)]->setText(0, NodeDescription(node));
  }
}

// Makes the connected node current before the context menu opens. With no row in state 2 the
// selection stays as it is.
void TMainForm::PopupActionBar1Popup() {
  const auto items = TreeItems();
  for (std::size_t i = 1; i < items.size(); ++i)
    if (StateIndex(items[i]) == 2) {
      ui_->TreeView1->setCurrentItem(items[i]);
      return;
    }
}
