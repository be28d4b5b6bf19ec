/*
 * Builds three windows: a splash screen with a picture and a status line, an about box that lists
 * the program's parts with their versions, and a small dialog that plays an animation during a
 * file copy. The constructors place the widgets at fixed positions and hand them to their window
 * through Qt's parent chain. The about box gathers its data once, while it is constructed:
 * Components makes the list of paths, NewestFirmwareName supplies its last entry, and the
 * constructor turns each path into a row. Later changes on disk appear only in a newly created
 * box.
 */
#include "ui/AboutForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include "core/Records.h"
#include "platform/BusyCursor.h"
#include "platform/Codec1252.h"
#include "platform/Paths.h"
#include "platform/VersionMarker.h"
#include "ui/ActivityAnimation.h"
#include "ui/JpegImage.h"

TSplashForm* SplashForm = nullptr;

// The pictures live in this static library's resources, which the linker
// would otherwise leave out.
static void InitPictures() { Q_INIT_RESOURCE(zorvan); }

namespace {
// The widget must have its final size before this call, since rect() is taken as it is now. With
// an available area of 1920 x 1080 at the origin, the 467 x 300 splash goes to (959 - 233, 539 -
// 149) = (726, 390). Without a primary screen the widget stays where it is.
void CentreOnScreen(QWidget* w) {
  if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->availableGeometry().center() - w->rect().center());
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
}  // namespace

// ---- splash screen -----------------------------------------------------------

TSplashForm::TSplashForm(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("SplashForm"));
  setFixedSize(467, 300);
  // The white background shows wherever the picture is missing, so the window stays readable
  // without it.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  auto* image = MakeLabel(this, "Image2", QString());
  image->setGeometry(0, 0, 467, 300);
  image->setScaledContents(true);
  // Has to come before the ":/zorvan" path is opened, because the resource may not be registered
  // until then.
  InitPictures();
  QFile jpeg(QStringLiteral(":/zorvan/splash.jpg"));
  if (jpeg.open(QIODevice::ReadOnly)) {
    const QImage picture = zui::DecodeJpeg(jpeg.readAll());
    // A picture that does not decode leaves the window without it.
    if (!picture.isNull()) {
      image->setPixmap(QPixmap::fromImage(picture));
      hasPicture_ = true;
    }
  }
  // Siblings created later lie on top in Qt: the frame covers the picture's edge, and the two
  // labels below are drawn over both. Their transparent backgrounds let the picture show through.
  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  bevel->setGeometry(0, 0, 467, 300);
  auto* product = MakeLabel(this, "Label2", QStringLiteral("Axiscope 4"));
  product->setGeometry(0, 237, 467, 30);
  product->setAlignment(Qt::AlignCenter);
  QFont pf(QStringLiteral("Verdana"));
  pf.setPixelSize(23);
  pf.setBold(true);
  product->setFont(pf);
  product->setStyleSheet(QStringLiteral("color: navy; background: transparent;"));
  status_ = MakeLabel(this, "Label1", QStringLiteral("Loading..."));
  status_->setGeometry(19, 273, 423, 21);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  status_->setStyleSheet(QStringLiteral("color: silver; background: transparent;"));
  CentreOnScreen(this);
}

// The label takes the text even while the window is hidden, so Status() returns the latest text in
// either case.
void TSplashForm::SetStatus(const QString& text) {
  status_->setText(text);
  // repaint() draws now; it does not deliver posted messages or input.
  if (isVisible()) repaint();
}

QString TSplashForm::Status() const { return status_->text(); }

// ---- about box -----------------------------------------------------------------

const char* TAboutForm::FirmwarePartNumber() { return "KSTRW-FW-40"; }

// Cuts the version out of each matching name and keeps the greatest. In
// "KSTRW-FW-40-0210-EK-1.bin" the part number takes 11 characters and the tail 9, so the version
// starts at 12 and is 25 - 11 - 1 - 9 = 4 long: "0210". Because characters are compared, "9" ranks
// above "10"; versions of equal width compare as numbers would.
QString TAboutForm::NewestFirmwareName(const QString& firmwareDir) {
  const QString part = QString::fromLatin1(FirmwarePartNumber());
  const QString tail = QStringLiteral("-EK-1.bin");
  QString best;
  bool found = false;
  const QStringList names =
      QDir(firmwareDir).entryList({part + QStringLiteral("-*") + tail}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    // 11 + 1 + 9 = 21 characters are the least that leave a version length of zero or more for the
    // cut below.
    if (name.size() < part.size() + 1 + tail.size()) continue;
    const QString version = name.mid(part.size() + 1, name.size() - part.size() - 1 - tail.size());
    // Plain character comparison, as the names have no fixed version form.
    if (!found || version > best) best = version;
    found = true;
  }
  // With no match this gives "KSTRW-FW-40--EK-1.bin", which Components lists all the same.
  return part + QLatin1Char('-') + best + tail;
}

// Order of the result: the program, the fixed modules, the plugins folder by folder, then the
// firmware image. programDir has to end with a separator, since the module names are appended to
// it directly.
QStringList TAboutForm::Components(const QString& programFile, const QString& programDir, const QString& firmwareDir) {
  const std::string dir = programDir.toStdString();
  auto stored = [&](const char* name) { return QString::fromStdString(zplat::ResolveStoredPath(dir, name)); };
  QStringList out{programFile};
  // Listed whether or not they are installed; shown by their stored names.
  for (const char* name : {"Firmora.dll", "Flashlink.dll", "Scopelane.bpl", "Spinpilot.bpl", "Gainpilot.bpl"})
    out << programDir + QString::fromLatin1(name);
  // Folder names in their stored form with backslashes, relative to the program directory;
  // stored() turns them into real paths before they are searched. A folder that does not exist
  // adds no entries.
  const struct {
    const char* folder;
    const char* pattern;
  } folders[] = {{"Plugin\\Controller\\", "*.so"},       {"Plugin\\Protocol\\Serial\\", "*.so"},
                 {"Plugin\\Protocol\\Can\\", "*.so"},    {"Plugin\\Protocol\\Usb\\", "*.so"},
                 {"Plugin\\Interface\\Serial\\", "*.so"}, {"Plugin\\Interface\\Can\\", "*.so"}};
  for (const auto& f : folders) {
    const QString folder = stored(f.folder);
    // Sorted, so the list does not change with the file system's order.
    for (const QString& name : QDir(folder).entryList({QString::fromLatin1(f.pattern)}, QDir::Files, QDir::Name))
      out << QDir(folder).filePath(name);
  }
  // Adds a separator only where one is needed: "/opt/fw" becomes "/opt/fw/", while a directory
  // ending in either kind of slash is kept. An empty directory stays empty, so the bare file name
  // is listed instead of a path in the root.
  QString fw = firmwareDir;
  if (!fw.isEmpty() && !fw.endsWith(QLatin1Char('/')) && !fw.endsWith(QLatin1Char('\\'))) fw += QLatin1Char('/');
  out << fw + NewestFirmwareName(firmwareDir);
  return out;
}

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QCoreApplication::translate("TAboutForm", "Info über Axiscope"));
  setFixedSize(362, 289);
  auto* icon = MakeLabel(this, "ProgramIcon", QString());
  icon->setGeometry(8, 8, 32, 32);
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  MakeLabel(this, "ProductName", QStringLiteral("KESTROWAN Axiscope"))->setGeometry(52, 8, 300, 16);
  version_ = MakeLabel(this, "Version", QCoreApplication::translate("TAboutForm", "Version 4"));
  version_->setGeometry(52, 26, 300, 16);
  auto* maker = MakeLabel(this, "Copyright",
                          QCoreApplication::translate("TAboutForm", "KESTROWAN Antriebstechnik – Werkzeug für Inbetriebnahme und Service"));
  maker->setWordWrap(true);
  maker->setGeometry(52, 44, 300, 30);
  auto* comments =
      MakeLabel(this, "Comments",
                QCoreApplication::translate("TAboutForm", "Bedien- und Konfigurationsprogramm für KESTROWAN Motion Controller und Ansteuerungen"));
  comments->setWordWrap(true);
  comments->setGeometry(8, 76, 346, 30);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ListView1"));
  list_->setGeometry(8, 110, 346, 140);
  list_->setRootIsDecorated(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setHeaderLabels({QCoreApplication::translate("TAboutForm", "Datei"), QCoreApplication::translate("TAboutForm", "Version")});
  list_->setColumnWidth(0, 200);
  list_->setColumnWidth(1, 90);
  auto* ok = new QPushButton(QCoreApplication::translate("TAboutForm", "OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  ok->setGeometry(144, 258, 75, 25);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // The label keeps the text set above when the settings hold no version.
  if (!Ini.Version.empty()) version_->setText(QStringLiteral("Version ") + zplat::FromAnsi(Ini.Version));
  // Lives to the end of the constructor and so spans the folder searches and the version reads.
  zplat::BusyCursorScope busy;
  // A program directory from the settings takes precedence over the detected one.
  const QString programDir =
      zplat::FromAnsi(Ini.ProgramDir.empty() ? zplat::ProgramDir() : Ini.ProgramDir);
  const QStringList entries =
      Components(QCoreApplication::applicationFilePath(), programDir, zplat::FromAnsi(Ini.FirmwareDir));
  for (const QString& path : entries) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QFileInfo(path).fileName());
    // Stored names (".dll", ".bpl") are read from the file they map to.
    const std::string file = zplat::ResolveStoredPath("/", path.toStdString());
    // A file whose version cannot be read keeps its row with an empty second column, so the list
    // still shows that the part was expected.
    if (auto v = zplat::ReadFileVersion(file)) row->setText(1, QString::fromStdString(zplat::FormatFileVersion(*v)));
  }
  // The dialog is a window, so move() expects screen coordinates; the owner's geometry is given in
  // those when the owner is a top-level window.
  if (owner) move(owner->geometry().center() - rect().center());
}

QString TAboutForm::VersionText() const { return version_->text(); }

// ---- file-copy dialog ------------------------------------------------------------

TFileCopyAnim::TFileCopyAnim(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FileCopyAnim"));
  setWindowTitle(QCoreApplication::translate("TFileCopyAnim", "Dateiübertragung"));
  setFixedSize(305, 119);
  auto* animation = new TActivityAnimation(this);
  animation->setObjectName(QStringLiteral("Animate1"));
  animation->setGeometry(24, 16, 257, 60);
  // Runs from construction on, but the frames advance only while events are processed; a copy that
  // blocks the event loop leaves the picture standing.
  animation->Start();
  auto* cancel = new QPushButton(QCoreApplication::translate("TFileCopyAnim", "Abbrechen"), this);
  cancel->setObjectName(QStringLiteral("ButtonAbbrechen"));
  cancel->setGeometry(115, 84, 75, 25);
  // Hidden but connected, so making the button visible is enough to put it to use.
  cancel->hide();
  connect(cancel, &QPushButton::clicked, this, [this] { ButtonAbbrechenClicked(); });
  CentreOnScreen(this);
}

// Closing a visible QDialog ends in reject(), so a modal exec() returns Rejected.
void TFileCopyAnim::ButtonAbbrechenClicked() { close(); }
