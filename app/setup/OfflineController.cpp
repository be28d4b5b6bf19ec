/*
 * Reads the table of selectable controllers, offers the ones that suit the connection in a dialog,
 * and hands the chosen line back. ChooseOfflineController runs the dialog; its constructor derives
 * the file path from Ini, loads a TControllerList and fills the combo box. An entry's data is an
 * index into Records, which GetSelected uses to find the line again, so Records must stay
 * unchanged while the dialog lives. The global FormOfflineController points to the dialog from the
 * end of its constructor until its destructor.
 */
#include "setup/OfflineController.h"

#include <charconv>

#include "core/Records.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/FileRead.h"
#include "setup/Setup.h"
#include "shared/CommaText.h"
#include "ui_OfflineController.h"

TFormOfflineController* FormOfflineController = nullptr;

namespace {
// Accepts the text only when from_chars consumes all of it, so "12a", "" and values beyond 32 bits
// give false. from_chars takes no leading plus sign, hence the skip: "+12" gives 12.
bool ToInt(const std::string& s, int32_t& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, out);
  return b != e && r.ec == std::errc() && r.ptr == e;
}
}  // namespace

TControllerList::TControllerList(const std::string& path) {
  // Only a regular file of a size a list of controllers can have: a FIFO,
  // a device or a huge file is refused before it holds up the window.
  QByteArray all;
  QString error;
  if (!zplat::ReadFileForUser(QString::fromLocal8Bit(path.c_str()), kMaxMotionControllersBytes, all, error)) {
    zplat::MessageBox(error, zplat::MsgIcon::Error, zplat::MsgButtons::OK);
    return;
  }
  std::string line;
  auto take = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Lines.push_back(line);
    line.clear();
  };
  for (char c : all) {
    if (c == '\n') take();
    else line += c;
  }
  // A last line without a newline still counts; after a final newline the buffer is empty and no
  // extra line is added.
  if (!line.empty()) take();
  for (const std::string& l : Lines) {
    const std::vector<std::string> fields = shared::SplitCommaText(l);
    if (fields.size() < 6) continue;
    ControllerType r;
    r.Name = fields[0];
    r.PluginName = fields[2];
    r.Column6 = fields[5];
    if (!ToInt(fields[1], r.TypeId) || !ToInt(fields[3], r.Param1) || !ToInt(fields[4], r.Param2)) continue;
    Records.push_back(std::move(r));
  }
}

bool TControllerList::GetRecord(int index, ControllerType& out) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Records.size()) return false;
  out = Records[static_cast<std::size_t>(index)];
  return true;
}

std::string MotionControllersPath(const std::string& firmwareDir, const std::string& programDir) {
  std::string dir;
  if (firmwareDir == "???") {
    dir = programDir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  } else {
    dir = firmwareDir;
    // Dropping one character first keeps a trailing separator from ending the loop at once:
    // "C:\X\Firmware\" loses its last backslash, then "Firmware", and "C:\X\" remains.
    if (!dir.empty()) dir.pop_back();
    while (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir.pop_back();
  }
  // Backslashes are used only when the folder contains them and no slash.
  const char sep = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? '\\' : '/';
  if (dir.empty()) dir = std::string(1, sep);
  return dir + "Database" + sep + kMotionControllersFile;
}

TFormOfflineController::TFormOfflineController(QWidget* owner, bool canOnly)
    : QDialog(owner), ui_(new Ui::TFormOfflineController) {
  ui_->setupUi(this);
  connect(ui_->ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  try {
    list_ = std::make_unique<TControllerList>(MotionControllersPath(Ini.FirmwareDir, Ini.ProgramDir));
    for (std::size_t i = 0; i < list_->Records.size(); ++i) {
      const ControllerType& r = list_->Records[i];
      // A type of exactly 100 appears in neither list.
      if (canOnly ? r.TypeId > 100 : r.TypeId < 100)
        ui_->ComboBoxController->addItem(zplat::FromAnsi(r.Name), static_cast<int>(i));
    }
    ui_->ComboBoxController->setCurrentIndex(ui_->ComboBoxController->count() > 0 ? 0 : -1);
  } catch (const std::exception& e) {
    zplat::MessageBox(QString::fromLocal8Bit(e.what()), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
  }
  // An exception above can leave list_ null, but List() and GetSelected dereference it, so an
  // empty list takes its place.
  if (!list_) list_ = std::make_unique<TControllerList>();
  FormOfflineController = this;
}

TFormOfflineController::~TFormOfflineController() {
  if (FormOfflineController == this) FormOfflineController = nullptr;
}

void TFormOfflineController::GetSelected(SContTyp& out) const {
  out = SContTyp{};
  ControllerType r;
  if (ui_->ComboBoxController->currentIndex() < 0 || !list_->GetRecord(ui_->ComboBoxController->currentData().toInt(), r))
    return;
  out.TypeId = r.TypeId;
  out.PluginName = r.PluginName;
  out.Param1 = r.Param1;
  out.Param2 = r.Param2;
}

namespace zsetup {
bool ChooseOfflineController(QWidget* mainWindow, bool canOnly, SContTyp& choice) {
  TFormOfflineController form(mainWindow, canOnly);
  if (form.exec() != QDialog::Accepted) return false;
  form.GetSelected(choice);
  return true;
}
}  // namespace zsetup
