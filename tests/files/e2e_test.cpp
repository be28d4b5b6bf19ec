// End to end: program and parameter files downloaded from the real main
// window through the real serial protocol plug-in and interface module to
// the simulated controller on a pseudo-terminal, uploaded back into the
// upload window and compared with the file window.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>

#include "FileBytes.h"
#include "ProgramBracket.h"
#include "SimulatedCom1.h"
#include "TestEnv.h"
#include "core/MainStrings.h"
#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"
#include "simserial/SerialController.h"
#include "ui/TMainForm.h"
#include "ui/TMainFormUi.h"
#include "ui/TextWindow.h"

using filestest::WriteBytes;

class FilesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    // A download's answers are collected until none comes within this, so
    // every download waits it out once: long enough for the simulated
    // controller's answers on a loaded machine, short enough to keep the
    // transfers quick.
    zplat::SetTimeout("TransferAnswer", 400);
    ASSERT_NO_FATAL_FAILURE(StartSimulatedCom1(env, sim, {1}));
    form = std::make_unique<TMainForm>(QStringList{});
    form->ShowFirstTime();
    ASSERT_TRUE(ZorvanApp && ZorvanApp->Connected()) << env.MessageTexts().join("|").toStdString();
    // The selected node.
    Ini.NodeNr = 1;
    Ini.NodePrefix = "1";
    NodeExplorer.NodesFound = 1;
    zplat::ClearDialogLog();
  }
  void TearDown() override {
    form.reset();
    sim.Stop();
    zplat::ClearTimeouts();
    ResetProgramRecords();
  }
  Ui::TMainForm* ui() const { return form->Form(); }
  void Post(uint32_t msg, int32_t w = 0, int32_t l = 0) { zw_send_message(form->WindowHandle(), msg, w, l); }
  void UseRealPlugin() {
    SContTyp choice;
    choice.TypeId = 31;
    choice.PluginName = "CtrlKindSerialMC";
    ASSERT_EQ(ZorvanApp->LoadControllerType(choice), 1) << env.MessageTexts().join("|").toStdString();
    ASSERT_NE(ZorvanApp->ControllerForm(), nullptr);
  }
  void UseProgramBracket() {
    auto* c = new ProgramBracket;
    ZorvanApp->AttachControllerForm(c);
    c->Init(form->WindowHandle(), SContTyp{}, 1);
  }
  void OpenFile(const std::string& name, const QByteArray& bytes) {
    const QString path = QString::fromStdString(env.Path(name));
    WriteBytes(path, bytes);
    form->FileOpen1Accept(path);
    ASSERT_EQ(form->FileName, path);
  }
  // Replaces one line of the file window, as the user would.
  void EditLine(int index, const QString& text) {
    QTextCursor c(ui()->RichEdit2->document()->findBlockByNumber(index));
    c.select(QTextCursor::LineUnderCursor);
    c.insertText(text);
  }
  QStringList Boxes() const { return env.MessageTexts(); }
  QString LastBox() const { return Boxes().isEmpty() ? QString() : Boxes().back(); }
  ztest::TestEnv env;
  sim::SerialController sim;
  std::unique_ptr<TMainForm> form;
};

TEST_F(FilesEndToEnd, ProgramDownloadUploadAndCompare) {
  UseProgramBracket();
  OpenFile("demo.mcl", "; demo program\r\nEN\r\nV100\r\n\r\nLA1000 ; go\r\nM\r\nDI\r\n");
  env.QueueButton(zplat::IDYES);  // transfer the file?
  Post(WM_ZV_DOWNLOAD_PROGRAM);
  ASSERT_EQ(Boxes().size(), 1);
  EXPECT_TRUE(Boxes()[0].contains("demo.mcl"));
  EXPECT_EQ(sim.Program(1), (std::vector<std::string>{"EN", "V100", "LA1000", "M", "DI"}));

  zplat::ClearDialogLog();
  Post(WM_ZV_UPLOAD_PROGRAM, 0, 0);
  EXPECT_EQ(ui()->RichEdit3->Lines(), (QStringList{"EN", "V100", "LA1000", "M", "DI"}));
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(32) + " 15 Byte"});
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetUpload);

  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PROGRAM);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(28)});
  EXPECT_EQ(ui()->PageControl1->currentWidget(), ui()->SheetDatei);

  EditLine(4, "LA2000 ; go");
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PROGRAM);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(27) + "\nLine 5: LA2000 ; go"});

  // One command line more than the node holds is a difference, not "equal".
  EditLine(4, "LA1000");
  QTextCursor end(ui()->RichEdit2->document());
  end.movePosition(QTextCursor::End);
  end.insertText("EN\n");
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PROGRAM);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(27) + "\nLine 8: EN"});

  // The upload window can be downloaded again, and the listing with the
  // program counter marks the line it stands at.
  sim.SetProgramCounter(1, 2);
  EXPECT_EQ(ZorvanApp->CompareWithController({"EN", "V100", "LA1000", "M"}, 1), 3);
  EXPECT_EQ(ZorvanApp->CompareWithController({"EN", "V100", "LA1000", "M"}, 0), 0);
}

TEST_F(FilesEndToEnd, ParameterFileWithProgramBlock) {
  UseRealPlugin();
  OpenFile("drive.mcp",
           ";Program Sequence:\r\nPROGSEQ\r\nV100\r\nM\r\nEND\r\n\r\n;Parameter Listing:\r\nSP2500\r\nAC700\r\n"
           "1DEC600\r\n");
  env.QueueButton(zplat::IDYES);
  Post(WM_ZV_DOWNLOAD_PARAMS);
  EXPECT_EQ(sim.Program(1), (std::vector<std::string>{"V100", "M"}));
  EXPECT_EQ(sim.Parameter(1, "SP"), std::optional<long long>(2500));
  EXPECT_EQ(sim.Parameter(1, "AC"), std::optional<long long>(700));
  // A line with its own node number went to that node, without the prefix.
  EXPECT_EQ(sim.Parameter(1, "DEC"), std::optional<long long>(600));
  EXPECT_TRUE(sim.WaitForCommand("1DEC600", ztest::kWaitMs));

  zplat::ClearDialogLog();
  Post(WM_ZV_UPLOAD_PARAMFILE);
  const QStringList upload = ui()->RichEdit3->Lines();
  ASSERT_GE(upload.size(), 7) << upload.join("|").toStdString();
  EXPECT_EQ(upload.mid(0, 7),
            (QStringList{";Program Sequence:", "PROGSEQ", "V100", "M", "END", "", ";Parameter Listing:"}));
  EXPECT_TRUE(upload.contains("SP2500"));
  EXPECT_TRUE(upload.contains("AC700"));
  EXPECT_TRUE(upload.contains("DEC600"));
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("|").toStdString();

  Post(WM_ZV_COMPARE_PARAMFILE);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(51)});

  EditLine(8, "AC800 ; faster");  // the comment does not count
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PARAMFILE);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(27) + "\nLine 9: AC800"});

  // The upload saved as a parameter file and opened again compares equal.
  form->SetActiveTab(ui()->SheetUpload);
  form->FileSaveAs1BeforeExecute();
  const QString saved = QString::fromStdString(env.Path("uploaded"));
  env.QueueText(saved);
  ui()->FileSaveAs1->trigger();
  const QString withExt = saved + ".mcp";
  ASSERT_TRUE(QFile::exists(withExt));
  env.QueueButton(zplat::IDNO);  // the changed file window
  form->FileOpen1Accept(withExt);
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PARAMFILE);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(51)});

  // The parameter comparison takes whole lines.
  OpenFile("params.mcp", "SP2500\r\nAC700\r\n");
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PARAMS);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(51)});
  EditLine(1, "AC700 ; c");
  zplat::ClearDialogLog();
  Post(WM_ZV_COMPARE_PARAMS);
  EXPECT_EQ(Boxes(), QStringList{zcore::LoadStr(27) + "\nLine 2: AC700 ; c"});
}

TEST_F(FilesEndToEnd, SilentNodeThenTheLineWorksAgain) {
  UseRealPlugin();
  sim.SetProgram(1, {"V100", "M"});
  sim.SetSilent(true);
  Post(WM_ZV_UPLOAD_PROGRAM, 0, 0);
  EXPECT_EQ(LastBox(), zcore::LoadStr(12));
  EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Error);
  sim.SetSilent(false);
  // The answers reach the history again: the receive event is back.
  ui()->ComboBoxKommando->setEditText("1GTYP");
  form->ButtonSendenClick();
  EXPECT_TRUE(ztest::WaitFor([&] { return ui()->RichEdit1->Lines().contains("31"); }))
      << ui()->RichEdit1->toPlainText().toStdString();

  // A node without a program.
  sim.SetProgram(1, {});
  zplat::ClearDialogLog();
  env.QueueButton(zplat::IDNO);  // the upload window holds unsaved text
  Post(WM_ZV_UPLOAD_PROGRAM, 0, 1);
  EXPECT_EQ(LastBox(), zcore::LoadStr(53));
}

// A UTF-8 file with a character the controller's code page cannot carry:
// the window says so before anything is sent, naming the first such line
// (before, the character went out as "?" without a word). In a comment,
// which is never sent, it does not matter.
TEST_F(FilesEndToEnd, LinesTheCodePageCannotCarryAreNamedBeforeSending) {
  UseProgramBracket();
  struct Row {
    const char* name;
    uint32_t msg;
    QByteArray file;
    const char* box;  // nullptr: sent after the usual question
  };
  const QByteArray bom = "\xEF\xBB\xBF";
  const Row rows[] = {
      {"program", WM_ZV_DOWNLOAD_PROGRAM, bom + "V100\r\nLA\xE2\x86\x92" "5 ; \xE2\x86\x92\r\nM\r\n",
       "Zeile 2 enth\xC3\xA4lt Zeichen, die nicht zum Motion Controller \xC3\xBC" "bertragen werden k\xC3\xB6nnen "
       "(sie w\xC3\xBCrden als \"?\" gesendet):\nLA\xE2\x86\x92" "5 ; \xE2\x86\x92\nDie Datei wird nicht \xC3\xBC" "bertragen."},
      {"parameters", WM_ZV_DOWNLOAD_PARAMS, bom + "SP100\r\nAC5 ; \xE2\x82\xAC ok\r\nDEC\xE2\x86\x92" "7\r\n",
       "Zeile 3 enth\xC3\xA4lt Zeichen, die nicht zum Motion Controller \xC3\xBC" "bertragen werden k\xC3\xB6nnen "
       "(sie w\xC3\xBCrden als \"?\" gesendet):\nDEC\xE2\x86\x92" "7\nDie Datei wird nicht \xC3\xBC" "bertragen."},
      {"only in a comment", WM_ZV_DOWNLOAD_PROGRAM, bom + "; \xE2\x86\x92 Pfeil\r\nV100\r\n", nullptr},
  };
  int i = 0;
  for (const Row& r : rows) {
    sim.SetProgram(1, {});
    sim.ClearCommands();
    ASSERT_NO_FATAL_FAILURE(OpenFile("utf8_" + std::to_string(i++) + ".mcl", r.file));
    zplat::ClearDialogLog();
    if (!r.box) env.QueueButton(zplat::IDYES);
    Post(r.msg);
    if (r.box) {
      EXPECT_EQ(Boxes(), QStringList{QString::fromUtf8(r.box)}) << r.name;
      EXPECT_EQ(env.Dialogs().back().request.icon, zplat::MsgIcon::Error) << r.name;
      EXPECT_TRUE(sim.Commands().empty()) << r.name << ": nothing was sent";
    } else {
      ASSERT_EQ(Boxes().size(), 1) << r.name << ": only the usual question";
      EXPECT_EQ(sim.Program(1), std::vector<std::string>{"V100"}) << r.name;
    }
  }
}
