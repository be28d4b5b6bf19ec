// The firmware-download starter through the program: the main window on a
// CAN connection to simulated CANopen nodes, "Firmware-Update..." from the
// Extras menu, the file chosen through the dialog service's answers, the
// download by the firmware-download library from the program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "CanAtStart.h"
#include "FirmwareSupport.h"
#include "HostileFile.h"
#include "ModalAnswer.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"
#include "ui/FormDownloadStarter.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"

using namespace fwtest;

namespace {

class StarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // Every node of the start-up scan's range is there; the boot-up's waits
    // may be as long as a loaded machine needs too.
    StartOnCan(1, 3);
    zplat::SetTimeout("FirmoraSdo", ztest::kWaitMs);
    zplat::SetTimeout("FirmoraBootup", ztest::kWaitMs);
    for (int id : {1, 2, 3}) {
      nodes.push_back(std::make_unique<simcan::CanOpenNode>(Node(id)));
      nodes.back()->Start(simcan::Bus::Local().Open("node"));
    }
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("FirmwareDir", env.Path("fw"));
    QDir().mkpath(QString::fromStdString(env.Path("fw/BL")));
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ZorvanApp->Connected());
    ASSERT_EQ(NodeExplorer.NodesFound, 3);
    // Node 3 by a double click on its item.
    for (QTreeWidgetItem* it : form->TreeItems())
      if (it->text(0) == "Node 3") form->Form()->TreeView1->setCurrentItem(it);
    form->TreeView1DblClick();
    ASSERT_EQ(Ini.NodeNr, 3);
    ASSERT_TRUE(form->Form()->ExtrasFirmora->isEnabled()) << "enabled on the CAN connection";
  }
  void TearDown() override {
    form.reset();
    nodes.clear();
    zplat::ClearTimeouts();
    ResetProgramRecords();
  }
  simcan::CanOpenNode& Node3() { return *nodes[2]; }
  // Triggers the menu entry; `drive` runs once the modal dialog is up.
  void RunStarter(const std::function<void(TFormDownloadStarter&)>& drive) {
    {
      auto answer = ztest::ModalAnswer::For<TFormDownloadStarter>("the firmware-update dialog",
                                                                 [&](TFormDownloadStarter* d) {
                                                                   drive(*d);
                                                                   if (d->isVisible()) d->ButtonCancel->click();
                                                                 });
      form->Form()->ExtrasFirmora->trigger();
      EXPECT_TRUE(answer.Done());
    }
    ztest::ProcessPending();
    EXPECT_EQ(form->findChild<TFormDownloadStarter*>(), nullptr) << "the dialog is deleted";
  }
  QString LastMessage() const {
    const auto& log = env.Dialogs();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->request.kind == zplat::DialogKind::Message) return it->request.text;
    return {};
  }
  ztest::TestEnv env;
  std::vector<std::unique_ptr<simcan::CanOpenNode>> nodes;
  std::unique_ptr<TMainForm> form;
};

TEST_F(StarterTest, DownloadsAChosenImageAndTheNodeReportsTheNewVersion) {
  const std::string file = WriteImage(env.Path("fw/Drive_1_2_0.s"), kVendor, kProduct, kNewVersion, 20000);
  env.QueueText(QString::fromStdString(file));
  int observed = 0, blocked = 0, progress = 0;
  RunStarter([&](TFormDownloadStarter& d) {
    EXPECT_EQ(d.windowTitle(), "Firmware Update");
    EXPECT_FALSE(d.ButtonStart->isEnabled());
    EXPECT_FALSE(d.StaticText1->isVisible());
    EXPECT_FALSE(d.CheckBoxFullDownload->isVisible()) << "no vendor mode";
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    EXPECT_EQ(d.StaticText1->text(), "Firmware-Update für ausgewählten Knoten 3 an CAN mit\n\"Drive_1_2_0.s\"");
    EXPECT_TRUE(d.StaticText2->isVisible());
    ASSERT_TRUE(d.ButtonStart->isEnabled());
    // While the library works, the dialog stays up and disabled, and it is
    // the modal window: the main window takes no input. The watch looks at
    // every pass of the events the library lets through. Until it has seen
    // the progress part way, node 3 takes its time with each answer, so
    // the library's progress steps fall between its blocks; then it answers
    // at full speed.
    Node3().SetAnswerDelay(25);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      ++observed;
      if (observed == 2) d.close();  // refused while the library works
      if (d.isVisible() && !d.isEnabled() && QApplication::activeModalWidget() == &d) ++blocked;
      if (auto* p = d.findChild<QProgressDialog*>("FirmoraProgress");
          p && p->isVisible() && p->value() > 0 && p->value() < p->maximum()) {
        ++progress;
        Node3().SetAnswerDelay(0);
      }
    });
    watch.start(0);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
    Node3().SetAnswerDelay(0);
  });
  EXPECT_EQ(LastMessage(), "Download erfolgreich beendet!");
  const auto& last = env.Dialogs().back();
  EXPECT_EQ(last.request.title, "Firmware Update");
  EXPECT_EQ(last.request.icon, zplat::MsgIcon::Information);
  EXPECT_EQ(Node3().Program().Version(), kNewVersion) << "the node runs the new firmware";
  EXPECT_EQ(nodes[0]->Program().Version(), kOldVersion) << "node 1 untouched";
  EXPECT_GT(observed, 0) << "events kept flowing during the download";
  EXPECT_EQ(blocked, observed);
  EXPECT_GT(progress, 0) << "the library showed how far it got";
  // The connection is still the program's: the node answers through it.
  EXPECT_TRUE(ZorvanApp->Connected());
  std::string answer;
  ASSERT_NE(ZorvanApp->SendToController("3 GOBJ 1F56 01") & 0xFF, 0);
  ASSERT_EQ(ZorvanApp->WaitForAnswer(ztest::kWaitMs, 0, answer), 1);
  EXPECT_EQ(answer, std::to_string(kNewVersion));
}

TEST_F(StarterTest, AnIncompatibleImageIsRefusedAndTheNodeKeepsItsFirmware) {
  // The image differs from a matching one in the product number alone. Loading it still enables
  // the start; the refusal comes only after ButtonStart.
  const std::string file = WriteImage(env.Path("fw/Other.s"), kVendor, kProduct + 7, kNewVersion);
  env.QueueText(QString::fromStdString(file));
  RunStarter([&](TFormDownloadStarter& d) {
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
  });
  EXPECT_EQ(LastMessage(), "Download abgebrochen mit Fehler 'Geladene Firmware ist nicht kompatibel zu Geräte-Firmware'");
  EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Error);
  EXPECT_EQ(Node3().Program().Version(), kOldVersion);
  // An unchanged version alone would not rule out a restart of the old program, so the start count
  // and the running state are checked too.
  EXPECT_EQ(Node3().Program().Starts(), 0);
  EXPECT_TRUE(Node3().Program().Running());
}

TEST_F(StarterTest, QuestionsAndRefusalsEndWithoutADownload) {
  // An older image: the downgrade question, answered No.
  const std::string older = WriteImage(env.Path("fw/Old.s"), kVendor, kProduct, 0x00000901);
  env.QueueText(QString::fromStdString(older));
  // Queued for the question that follows the file choice; without the No there would be nothing to
  // end the download.
  env.QueueButton(zplat::IDNO);
  RunStarter([&](TFormDownloadStarter& d) {
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible()) << "closed after the question";
  });
  EXPECT_TRUE(LastMessage().startsWith("Die geladene Firmware ist älter")) << LastMessage().toStdString();
  EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Question);

  // Vendor mode: the complete download asks first; No ends it.
  Ini.VekMode = 1;
  // The same older image as before, but a single No is queued: the message text shows that the
  // question about the complete download is the one it answered.
  env.QueueText(QString::fromStdString(older));
  env.QueueButton(zplat::IDNO);
  RunStarter([&](TFormDownloadStarter& d) {
    ASSERT_TRUE(d.CheckBoxFullDownload->isVisible());
    d.CheckBoxFullDownload->setChecked(true);
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
  });
  EXPECT_TRUE(LastMessage().startsWith("Bei einem Komplett-Download")) << LastMessage().toStdString();
  Ini.VekMode = 0;

  // An image whose text form exceeds the buffer: refused before the
  // library, the dialog stays open for another choice.
  const std::string huge = WriteImage(env.Path("fw/Huge.s"), kVendor, kProduct, kNewVersion, 140000);
  env.QueueText(QString::fromStdString(huge));
  RunStarter([&](TFormDownloadStarter& d) {
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
    // The refusal must leave the dialog usable, unlike the questions above, which close it.
    // RunStarter cancels it afterwards.
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.isEnabled());
    EXPECT_TRUE(LastMessage().contains("zu groß")) << LastMessage().toStdString();
  });

  // The library missing from the program folder: string 79, dialog stays.
  const std::string dist = zplat::ProgramDir();
  // The test's own folder holds no library. The program folder outlives this run of the dialog, so
  // the old one is put back before the results are checked.
  zplat::SetProgramDir(env.Root() + "/");
  env.QueueText(QString::fromStdString(older));
  RunStarter([&](TFormDownloadStarter& d) {
    QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
    QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
  });
  zplat::SetProgramDir(dist);
  EXPECT_EQ(LastMessage(), "Firmora.dll kann nicht geladen werden!");
  EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::None);
  // Covers all four runs above: none of them may have restarted the node or changed its firmware.
  EXPECT_EQ(Node3().Program().Starts(), 0);
  EXPECT_EQ(Node3().Program().Version(), kOldVersion);
}

TEST_F(StarterTest, WithoutAConnectionTheEntryDoesNothing) {
  NodeExplorer.CurrentInterface = -1;
  // The entry opens its dialog modally within the trigger, so once the
  // trigger returned nothing can come of it any more.
  form->Form()->ExtrasFirmora->trigger();
  ztest::ProcessPending();
  EXPECT_EQ(form->findChild<TFormDownloadStarter*>(), nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The exchange with the library, against a stand-in that logs its calls.
TEST_F(StarterTest, TheCallsAndMessagesForEachResult) {
  const std::string file = WriteImage(env.Path("fw/Drive.s"), kVendor, kProduct, kNewVersion);
  QFile bl(QString::fromStdString(env.Path("fw/BL/KWB40110050_3-boot.s")));
  bl.open(QIODevice::WriteOnly);
  // Written with bare LF, so the " crlf" that the log must show for this image proves the
  // conversion.
  bl.write("S00600004844521B\nS9030000FC\n");
  bl.close();
  const std::string log = env.Path("stub.log");
  qputenv("FIRMORA_STUB_LOG", QByteArray::fromStdString(log));
  const std::string dist = zplat::ProgramDir();
  zplat::SetProgramDir(FIRMORA_STUB_DIR);
  struct Case {
    const char* stub;
    QString message;  // "" = no message
    std::vector<std::string> calls;
  } cases[] = {
      {"init=1", "", {"DlInit"}},
      {"older=keep", "Download erfolgreich beendet!",
       {"DlInit", "DlBootloaderFile", "DlFirmwareFile", "DlCompatibilityCheck", "DlDownloadFile 3 0", "DlClose"}},
      {"check=-6", "Download abgebrochen mit Fehler -6",
       {"DlInit", "DlBootloaderFile", "DlFirmwareFile", "DlCompatibilityCheck", "DlClose"}},
      {"download=-6", "Download abgebrochen mit Fehler 'Keine Bootup-Message nach Reset'",
       {"DlInit", "DlBootloaderFile", "DlFirmwareFile", "DlCompatibilityCheck", "DlDownloadFile 3 0", "DlClose"}},
      {"download=1", "Download beendet!",
       {"DlInit", "DlBootloaderFile", "DlFirmwareFile", "DlCompatibilityCheck", "DlDownloadFile 3 0", "DlClose"}},
      {"firmware=-5", "Download abgebrochen mit Fehler 'Geladene Firmware ist nicht kompatibel zu Geräte-Firmware'",
       {"DlInit", "DlBootloaderFile", "DlFirmwareFile", "DlClose"}},
  };
  for (const Case& c : cases) {
    qputenv("FIRMORA_STUB", c.stub);
    // Removed for each case, so that calls logged by an earlier one are not counted.
    QFile::remove(QString::fromStdString(log));
    const size_t before = env.Dialogs().size();
    env.QueueText(QString::fromStdString(file));
    RunStarter([&](TFormDownloadStarter& d) {
      QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
      QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
      EXPECT_FALSE(d.isVisible()) << c.stub;
    });
    QFile f(QString::fromStdString(log));
    f.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<int>(c.calls.size())) << c.stub << ": " << lines.join(" | ").toStdString();
    // Compares beginnings only, because lines may carry further arguments such as paths;
    // "DlDownloadFile 3 0" still pins the node number.
    for (size_t i = 0; i < c.calls.size(); ++i)
      EXPECT_TRUE(lines[static_cast<int>(i)].startsWith(QString::fromStdString(c.calls[i]))) << c.stub << ": " << lines[static_cast<int>(i)].toStdString();
    // The DlInit failure logs a single line, so lines[1] and lines[2] exist only in the longer
    // cases.
    if (c.calls.size() > 1) {
      EXPECT_TRUE(lines[0].endsWith("Plugin/Protocol\\CAN\\Vekcanprot.dll 1")) << lines[0].toStdString();
      EXPECT_TRUE(lines[1].endsWith(" crlf")) << "the bootloader image as CR LF text";
      EXPECT_TRUE(lines[2].startsWith("DlFirmwareFile Drive.s ") && lines[2].endsWith(" crlf")) << lines[2].toStdString();
    }
    const auto& dl = env.Dialogs();
    if (c.message.isEmpty()) {
      // The file choice itself is one log entry; a message would make it at least two.
      EXPECT_EQ(dl.size(), before + 1) << c.stub << ": only the file choice";
    } else {
      ASSERT_GT(dl.size(), before + 1) << c.stub;
      EXPECT_EQ(dl.back().request.text, c.message) << c.stub;
      EXPECT_EQ(dl.back().request.title, "Firmware Update");
    }
  }
  zplat::SetProgramDir(dist);
  qunsetenv("FIRMORA_STUB");
  qunsetenv("FIRMORA_STUB_LOG");
}

// Images that are no small regular files are refused before the library
// is touched, without holding up the window; the dialog stays open.
TEST_F(StarterTest, AnImageThatIsNoSmallRegularFileIsRefusedBeforeTheLibrary) {
  const std::string good = WriteImage(env.Path("fw/Drive.s"), kVendor, kProduct, kNewVersion);
  const std::string log = env.Path("stub.log");
  qputenv("FIRMORA_STUB_LOG", QByteArray::fromStdString(log));
  const std::string dist = zplat::ProgramDir();
  zplat::SetProgramDir(FIRMORA_STUB_DIR);
  const struct {
    bool bootloader;  // else the firmware image chosen
    ztest::Hostile kind;
    const char* says;
  } cases[] = {
      {false, ztest::Hostile::Fifo, "keine gewöhnliche Datei"},
      {false, ztest::Hostile::DevZero, "keine gewöhnliche Datei"},
      {false, ztest::Hostile::Folder, "Verzeichnis"},
      {false, ztest::Hostile::TooLarge, "zu groß"},
      {true, ztest::Hostile::TooLarge, "zu groß"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bootloader ? "bootloader " : "firmware ") + ztest::HostileName(c.kind));
    const std::string hostile = c.bootloader ? env.Path("fw/BL/KWB40110050_9-big.s") : env.Path("fw/Hostile.s");
    ASSERT_TRUE(ztest::MakeHostileFile(hostile, c.kind, 2 * TFormDownloadStarter::kBufferSize, "S1130000\r\n"));
    QFile::remove(QString::fromStdString(log));
    zplat::ClearDialogLog();
    env.QueueText(QString::fromStdString(c.bootloader ? good : hostile));
    bool stayed = false;
    {
      ztest::FifoWatchdog watchdog(hostile, 30000);
      RunStarter([&](TFormDownloadStarter& d) {
        QTest::mouseClick(d.ButtonLoadFirmware, Qt::LeftButton);
        QTest::mouseClick(d.ButtonStart, Qt::LeftButton);
        stayed = d.isVisible() && d.isEnabled();
      });
      EXPECT_FALSE(watchdog.Fired()) << "reading the image held up the window";
    }
    EXPECT_TRUE(stayed) << "the dialog stays open for another choice";
    EXPECT_TRUE(LastMessage().contains(QString::fromStdString(hostile))) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains(QString::fromUtf8(c.says))) << LastMessage().toStdString();
    EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Error);
    EXPECT_EQ(env.Dialogs().back().request.title, "Firmware Update");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(log))) << "the library was not called";
    std::filesystem::remove_all(hostile);
  }
  zplat::SetProgramDir(dist);
  qunsetenv("FIRMORA_STUB_LOG");
}

// As text "10" sorts before "2", because '1' is less than '2', so version 2 wins over 10 and 1.
// The two names with a 9 must drop out, one for its prefix and one for its ending. The files are
// empty, as only names matter here.
TEST(StarterParts, NewestBootloaderComparesVersionsAsText) {
  ztest::TestEnv env;
  const QString bl = QString::fromStdString(env.Path("BL"));
  QDir().mkpath(bl);
  for (const char* n : {"KWB40110050_10-x.s", "KWB40110050_2-y.s", "KWB40110050_1-z.s", "OTHER_9-a.s", "KWB40110050_9.txt"})
    QFile(bl + "/" + n).open(QIODevice::WriteOnly);
  EXPECT_EQ(QFileInfo(TFormDownloadStarter::NewestBootloader(QString::fromStdString(env.Root()))).fileName(),
            "KWB40110050_2-y.s");
  EXPECT_TRUE(TFormDownloadStarter::NewestBootloader("???").isEmpty()) << "firmware folder not set";
}

// The flag picks the table: true for the compatibility check, false for the download. Code -6 has
// a text only in the download table, and a code without a text in its table, such as -4 or -8
// here, is shown as a number.
TEST(StarterParts, ResultTextsOfTheTwoTables) {
  struct Case {
    int code;
    bool check;
    QString text;
  } cases[] = {
      {0, false, "Download erfolgreich beendet!"},
      {1, false, "Download beendet!"},
      {-1, false, "Download abgebrochen mit Fehler 'Allgemeiner Download-Fehler'"},
      {-6, false, "Download abgebrochen mit Fehler 'Keine Bootup-Message nach Reset'"},
      {-6, true, "Download abgebrochen mit Fehler -6"},
      {-8, true, "Download abgebrochen mit Fehler -8"},
      {-7, true, "Download abgebrochen mit Fehler 'Aktuelle Firmware lässt sich nicht auf diesem Wege updaten'"},
      {-4, false, "Download abgebrochen mit Fehler -4"},
      {-2, false, "Download abgebrochen mit Fehler 'Keine Antwort'"},
      {-3, true, "Download abgebrochen mit Fehler 'Keine Verbindung'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TFormDownloadStarter::ResultText(c.code, c.check), c.text) << c.code;
}

TEST(StarterParts, ImagesAreHandedOverAsCrLfText) {
  ztest::TestEnv env;
  QFile f(QString::fromStdString(env.Path("mixed.s")));
  f.open(QIODevice::WriteOnly);
  f.write("S0\nS1\r\nS9\rlast");
  f.close();
  std::vector<unsigned char> out;
  QString error;
  ASSERT_TRUE(TFormDownloadStarter::ReadAsCrLfText(f.fileName(), out, error)) << error.toStdString();
  EXPECT_EQ(std::string(out.begin(), out.end()), "S0\r\nS1\r\nS9\r\nlast\r\n");
}

}  // namespace
