#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "ModalAnswer.h"
#include "TestEnv.h"
#include "platform/Dialogs.h"

namespace {

using namespace zplat;

// gtest constructs env before SetUp and destroys it after TearDown, so a derived SetUp can already
// replace the responder that env brings.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the calling shell would turn the interactive tests into scripted
    // ones.
    unsetenv("ZORVAN_DIALOG_LOG");
    unsetenv("ZORVAN_DIALOG_ANSWERS");
  }
  void TearDown() override {
    // UseScript changes the environment of the whole process, so the next test would otherwise
    // inherit its script.
    unsetenv("ZORVAN_DIALOG_LOG");
    unsetenv("ZORVAN_DIALOG_ANSWERS");
  }
  // Switches from the test responder to the scripted answers.
  QString UseScript(const char* answers) {
    // The responder has to go first, because it takes precedence over the script and the variables
    // below would have no effect.
    SetDialogResponder({});
    QString log = QString::fromStdString(env.Path("dialogs.log"));
    setenv("ZORVAN_DIALOG_LOG", log.toLocal8Bit().constData(), 1);
    // With null only the log variable is set, and that alone is enough to choose the scripted
    // path.
    if (answers) setenv("ZORVAN_DIALOG_ANSWERS", answers, 1);
    return log;
  }
  // A file that cannot be opened reads as no lines, the same as an empty one. Skipping empty parts
  // keeps the newline at the end from counting as a line.
  static QStringList ReadLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  ztest::TestEnv env;
};

TEST_F(Dialogs, TitleDefaultsToApplicationTitle) {
  EXPECT_EQ(ApplicationTitle(), QCoreApplication::applicationName());
  MessageBox("a");
  SetApplicationTitle("KESTROWAN Axiscope 4");
  MessageBox("b");
  MessageBox("c", MsgIcon::Error, MsgButtons::OK, "Eigener Titel");
  MessageBox("d", MsgIcon::Error, MsgButtons::OK, QStringLiteral(""));
  UntitledMessageBox("e", MsgIcon::Error);
  ASSERT_EQ(env.Dialogs().size(), 5u);
  EXPECT_EQ(env.Dialogs()[3].request.title, "KESTROWAN Axiscope 4") << "an empty title given is the default";
  EXPECT_EQ(env.Dialogs()[4].request.title, "") << "a box without title stays without";
  EXPECT_EQ(env.Dialogs()[0].request.title, QCoreApplication::applicationName());
  EXPECT_EQ(env.Dialogs()[1].request.title, "KESTROWAN Axiscope 4");
  EXPECT_EQ(env.Dialogs()[2].request.title, "Eigener Titel");
  EXPECT_EQ(env.Dialogs()[2].request.icon, MsgIcon::Error);
}

TEST_F(Dialogs, ResponderAnswersAndRecordsEveryBox) {
  // Each queued answer serves one box. Queueing directly before each call keeps the pairs easy to
  // follow.
  env.QueueButton(IDNO);
  EXPECT_EQ(MessageBox("Speichern?\nJetzt", MsgIcon::Question, MsgButtons::YesNoCancel), IDNO);
  env.QueueText("/tmp/prog.mcl");
  EXPECT_EQ(GetOpenFileName("Öffnen", "Programme (*.mcl)|*.mcl", "/tmp", "x.mcl"), "/tmp/prog.mcl");
  env.QueueCancel();
  EXPECT_EQ(GetSaveFileName("Speichern", "*.mcl"), "");
  env.QueueText("12");
  EXPECT_EQ(InputQuery("Knoten", "Nummer:", "1"), std::optional<QString>("12"));
  EXPECT_EQ(InputQuery("Knoten", "Nummer:", "1"), std::nullopt);  // nothing queued: cancelled

  const auto& log = env.Dialogs();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].request.kind, DialogKind::Message);
  EXPECT_EQ(log[0].request.text, "Speichern?\nJetzt");
  EXPECT_EQ(log[0].request.buttons, MsgButtons::YesNoCancel);
  EXPECT_EQ(log[0].result, IDNO);
  EXPECT_EQ(log[1].request.kind, DialogKind::OpenFile);
  EXPECT_EQ(log[1].request.filter, "Programme (*.mcl)|*.mcl");  // as the caller gave it
  EXPECT_EQ(log[1].request.directory, "/tmp");
  EXPECT_EQ(log[1].request.fileName, "x.mcl");
  EXPECT_EQ(log[1].answer, "/tmp/prog.mcl");
  EXPECT_EQ(log[2].request.kind, DialogKind::SaveFile);
  EXPECT_EQ(log[3].request.kind, DialogKind::Input);
  EXPECT_EQ(log[3].request.text, "Nummer:");
  // An input request has its prompt in text and its proposed value in fileName.
  EXPECT_EQ(log[3].request.fileName, "1");
  // Only message boxes are counted here; the prompt "Nummer:" of the input boxes does not appear.
  EXPECT_EQ(env.MessageTexts(), QStringList{"Speichern?\nJetzt"});
  ClearDialogLog();
  EXPECT_TRUE(env.Dialogs().empty());
}

TEST_F(Dialogs, DefaultButtonPerSet) {
  // A defaultButton of 0 names no button and gives the first one of the set, so AbortRetryIgnore
  // with 0 gives IDABORT. An id that belongs to the set is given back as it is.
  struct Case {
    MsgButtons set;
    int defaultButton;
    int expected;
  };
  const Case cases[] = {
      {MsgButtons::OK, 0, IDOK},
      {MsgButtons::OKCancel, 0, IDOK},
      {MsgButtons::OKCancel, IDCANCEL, IDCANCEL},
      {MsgButtons::AbortRetryIgnore, 0, IDABORT},
      {MsgButtons::AbortRetryIgnore, IDIGNORE, IDIGNORE},
      {MsgButtons::YesNoCancel, 0, IDYES},
      {MsgButtons::YesNoCancel, IDNO, IDNO},
      {MsgButtons::YesNoCancel, IDCANCEL, IDCANCEL},
      {MsgButtons::YesNo, 0, IDYES},
      {MsgButtons::YesNo, IDNO, IDNO},
      {MsgButtons::YesNo, IDOK, IDYES},  // not in the set: the first button
      {MsgButtons::RetryCancel, 0, IDRETRY},
      {MsgButtons::RetryCancel, IDCANCEL, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << int(c.set) << " default " << c.defaultButton);
    EXPECT_EQ(MessageBox("x", MsgIcon::None, c.set, {}, c.defaultButton), c.expected);  // responder: default
  }
  // The scripted path without answers takes the same default.
  UseScript(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scripted set " << int(c.set) << " default " << c.defaultButton);
    EXPECT_EQ(MessageBox("x", MsgIcon::None, c.set, {}, c.defaultButton), c.expected);
  }
}

TEST_F(Dialogs, FailingResponderAnswersWithDefault) {
  // The exception must not reach the caller: a message box falls back to its default button, a
  // file dialog to the empty string of a cancelled one.
  SetDialogResponder([](const DialogRequest&) -> DialogRecord { throw std::runtime_error("responder fails"); });
  EXPECT_EQ(MessageBox("x", MsgIcon::None, MsgButtons::YesNo, {}, IDNO), IDNO);
  EXPECT_EQ(GetOpenFileName("t", "*.*"), "");
  // Both boxes are recorded although the responder never returned a record.
  EXPECT_EQ(env.Dialogs().size(), 2u);
}

TEST_F(Dialogs, ScriptedAnswersAndLog) {
  // Seven entries serve the first seven boxes in order, and the empty third one counts as an
  // entry. Ten boxes follow, so the last three find the list used up. Case does not matter: "no"
  // and "Retry" both match.
  QString logPath = UseScript("no|/tmp/a.mcl||Retry|hello|yes|ok");
  EXPECT_EQ(MessageBox("Zeile 1\nZeile 2", MsgIcon::Warning, MsgButtons::YesNo, "Frage"), IDNO);
  EXPECT_EQ(GetOpenFileName("Öffnen", "Programme (*.mcl)|*.mcl", "/data"), "/tmp/a.mcl");
  EXPECT_EQ(GetSaveFileName("Speichern", "*.mcl"), "");  // empty entry: cancelled
  EXPECT_EQ(MessageBox("Nochmal?", MsgIcon::Error, MsgButtons::RetryCancel), IDRETRY);
  EXPECT_EQ(InputQuery("Eingabe", "Wert:", "7"), std::optional<QString>("hello"));
  // "yes" does not fit an OK/Cancel box: its default button, the entry is used up.
  EXPECT_EQ(MessageBox("Weiter?", MsgIcon::None, MsgButtons::OKCancel, {}, IDCANCEL), IDCANCEL);
  // IDOK differs from the default here, which proves that the box before used up "yes" and this
  // one got "ok".
  EXPECT_EQ(MessageBox("OK?", MsgIcon::Information, MsgButtons::OKCancel, {}, IDCANCEL), IDOK);
  // No entry left: the default button; an input box's is OK with its
  // proposed text (also an empty one), a file dialog is cancelled.
  EXPECT_EQ(MessageBox("Ende", MsgIcon::Question, MsgButtons::YesNoCancel, {}, IDNO), IDNO);
  EXPECT_EQ(InputQuery("Eingabe", "Wert:", "7"), std::optional<QString>("7"));
  EXPECT_EQ(GetOpenFileName("Öffnen", "*.*"), "");

  QStringList lines = ReadLines(logPath);
  ASSERT_EQ(lines.size(), 10) << lines.join("\n").toStdString();
  // Tabs separate the fields, so a line break in the text is written as a backslash and an "n".
  // The answer is logged under the button's own name, "No", not as the script spells it.
  EXPECT_EQ(lines[0], "kind=Message\ttitle=Frage\ticon=Warning\tbuttons=YesNo\ttext=Zeile 1\\nZeile 2\tanswer=No");
  EXPECT_EQ(lines[1],
            "kind=OpenFile\ttitle=Öffnen\tfilter=Programme (*.mcl)|*.mcl\tdirectory=/data\tfile=\tanswer=/tmp/a.mcl");
  EXPECT_TRUE(lines[2].startsWith("kind=SaveFile\ttitle=Speichern\t")) << lines[2].toStdString();
  // A cancelled file dialog is logged with an empty answer.
  EXPECT_TRUE(lines[2].endsWith("\tanswer=")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].contains("icon=Error\tbuttons=RetryCancel\ttext=Nochmal?\tanswer=Retry"));
  EXPECT_EQ(lines[4], "kind=Input\ttitle=Eingabe\ttext=Wert:\tvalue=7\tanswer=hello");
  // Index 7 is the first box after the script ran out; its default is logged like a scripted
  // answer.
  EXPECT_TRUE(lines[7].endsWith("answer=No"));
  EXPECT_EQ(lines[8], "kind=Input\ttitle=Eingabe\ttext=Wert:\tvalue=7\tanswer=7");
  EXPECT_EQ(env.Dialogs().size(), 10u);  // the in-memory log has them too
}

TEST_F(Dialogs, LogKeepsOneLinePerBox) {
  QString logPath = UseScript("");
  MessageBox("a\tb\r\nc\rd", MsgIcon::None, MsgButtons::OK, "Titel\nzwei");
  MessageBox("\\Serial\\Vexcom4.dll");
  QStringList lines = ReadLines(logPath);
  ASSERT_EQ(lines.size(), 2);
  // Traced through: the tab becomes \t, the pair \r\n becomes a single \n, and the lone \r becomes
  // \n as well. A raw line break would split the record over two lines.
  EXPECT_EQ(lines[0], "kind=Message\ttitle=Titel\\nzwei\ticon=None\tbuttons=OK\ttext=a\\tb\\nc\\nd\tanswer=OK");
  // Backslashes are not doubled, so a path appears in the log as the caller wrote it.
  EXPECT_TRUE(lines[1].contains("\ttext=\\Serial\\Vexcom4.dll\t")) << lines[1].toStdString();
}

TEST_F(Dialogs, ChangedAnswerListStartsAgain) {
  UseScript("yes|no");
  EXPECT_EQ(MessageBox("1", MsgIcon::None, MsgButtons::YesNo), IDYES);
  // One entry of the old list is used up by now. Keeping that position would give box 2 the new
  // list's second entry, "yes"; starting again gives it "no". Box 3 then gets "yes", and box 4
  // finds nothing left and takes its default.
  setenv("ZORVAN_DIALOG_ANSWERS", "no|yes", 1);
  EXPECT_EQ(MessageBox("2", MsgIcon::None, MsgButtons::YesNo), IDNO);
  EXPECT_EQ(MessageBox("3", MsgIcon::None, MsgButtons::YesNo), IDYES);
  EXPECT_EQ(MessageBox("4", MsgIcon::None, MsgButtons::YesNo, {}, IDNO), IDNO);
}

TEST_F(Dialogs, ResponderComesBeforeScript) {
  // Script, queue and responder each hold a different answer, so the result tells which one was
  // asked: IDNO, IDYES or IDCANCEL.
  UseScript("no");
  env.QueueButton(IDYES);
  SetDialogResponder([](const DialogRequest& r) {
    DialogRecord rec;
    rec.request = r;
    rec.result = IDCANCEL;
    return rec;
  });
  EXPECT_EQ(MessageBox("x", MsgIcon::None, MsgButtons::YesNoCancel), IDCANCEL);
  // The scripted log stays empty, since the responder answered before the script was reached.
  EXPECT_TRUE(ReadLines(QString::fromStdString(env.Path("dialogs.log"))).isEmpty());
}

TEST(DialogFilter, WindowsFormBecomesQtForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The parts alternate between description and patterns. The patterns are added in brackets
  // unless the description already ends with them, so "Textdatei (Unicode)" gets a second pair of
  // brackets while "Programme (*.mcl)" stays as it is. Semicolons between patterns become blanks,
  // Qt's separator. A description without patterns passes through alone, and a closing "|" adds
  // nothing.
  const Case cases[] = {
      {"Programme (*.mcl)|*.mcl|Alle (*.*)|*.*", "Programme (*.mcl);;Alle (*.*)"},
      {"Programme|*.mcl", "Programme (*.mcl)"},
      {"Parameter (*.par;*.prm)|*.par;*.prm", "Parameter (*.par *.prm)"},
      {"Textdatei (Unicode)|*.txt", "Textdatei (Unicode) (*.txt)"},
      {"Skripte (*.vbs)|*.vbs|", "Skripte (*.vbs)"},
      {"|*.csv", "*.csv"},
      {"Alle (*.*)|*.*|Rest", "Alle (*.*);;Rest"},
      // Already in Qt's form, or no filter at all: unchanged.
      {"Programme (*.mcl);;Alle (*.*)", "Programme (*.mcl);;Alle (*.*)"},
      {"Programme (*.mcl)", "Programme (*.mcl)"},
      {"*.mcl", "*.mcl"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToQtFilter(c.in), c.out) << c.in;
}

TEST(DialogButtons, NamesRoundTrip) {
  // Scripted answers are typed by hand, so upper or lower case and blanks around a name must not
  // matter.
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    EXPECT_EQ(ButtonFromName(ButtonName(id)), id);
    EXPECT_EQ(ButtonFromName(ButtonName(id).toLower()), id);
    EXPECT_EQ(ButtonFromName(" " + ButtonName(id).toUpper() + " "), id);
  }
  EXPECT_EQ(ButtonName(IDYES), "Yes");
  EXPECT_EQ(ButtonName(IDOK), "OK");
  // 0 means no button in both directions: an unknown name gives 0, and 0 gives an empty name.
  EXPECT_EQ(ButtonFromName("Ja"), 0);
  EXPECT_EQ(ButtonFromName(""), 0);
  EXPECT_EQ(ButtonName(0), "");
}

// Without responder and script a real modal box comes up; an answerer plays
// the person.
class InteractiveDialogs : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    SetDialogResponder({});
  }
  // Acts on the modal widget of type W once it shows and keeps looking
  // until it is gone; a box that stays open fails the test, naming it.
  template <typename W>
  static ztest::ModalAnswer WhenShown(const char* what, std::function<void(W*)> act) {
    return ztest::ModalAnswer::For<W>(what, std::move(act));
  }
};

TEST_F(InteractiveDialogs, MessageBoxShowsIconButtonsAndDefault) {
  QString seenTitle, seenText;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  int buttons = 0;
  bool defaultIsNo = false;
  auto first = WhenShown<QMessageBox>("the Yes/No/Cancel box", [&](QMessageBox* box) {
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    buttons = box->buttons().size();
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(MessageBox("<b>Text</b>", MsgIcon::Warning, MsgButtons::YesNoCancel, "Titel", IDNO), IDCANCEL);
  EXPECT_EQ(seenTitle, "Titel");
  EXPECT_EQ(seenText, "<b>Text</b>");
  EXPECT_EQ(seenIcon, QMessageBox::Warning);
  EXPECT_EQ(buttons, 3);
  EXPECT_TRUE(defaultIsNo);

  auto second = WhenShown<QMessageBox>("the Abort/Retry/Ignore box",
                                       [](QMessageBox* box) { box->button(QMessageBox::Retry)->click(); });
  EXPECT_EQ(MessageBox("x", MsgIcon::Error, MsgButtons::AbortRetryIgnore), IDRETRY);
  ASSERT_EQ(env.Dialogs().size(), 2u);
  EXPECT_EQ(env.Dialogs()[1].result, IDRETRY);
}

TEST_F(InteractiveDialogs, InputBox) {
  auto first = WhenShown<QInputDialog>("the input box", [](QInputDialog* d) {
    d->setTextValue("");
    d->accept();
  });
  EXPECT_EQ(InputQuery("Titel", "Wert:", "5"), std::optional<QString>(""));  // empty but accepted
  QString shownValue;
  auto second = WhenShown<QInputDialog>("the input box to cancel", [&](QInputDialog* d) {
    shownValue = d->textValue();
    d->reject();
  });
  EXPECT_EQ(InputQuery("Titel", "Wert:", "5"), std::nullopt);
  EXPECT_EQ(shownValue, "5");
}

TEST_F(InteractiveDialogs, FileDialogGetsQtFilter) {
  QStringList filters;
  QString chosen = QString::fromStdString(env.Path("prog.mcl"));
  QFile(chosen).open(QIODevice::WriteOnly);
  auto open = WhenShown<QFileDialog>("the open dialog", [&](QFileDialog* d) {
    filters = d->nameFilters();
    // Typed into the name field, as a person does: selectFile() leaves a
    // focused name field alone, and the folder's listing loads later.
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QFileInfo(chosen).fileName());
    static_cast<QDialog*>(d)->accept();
  });
  EXPECT_EQ(GetOpenFileName("Öffnen", "Programme (*.mcl)|*.mcl|Alle (*.*)|*.*",
                            QString::fromStdString(env.Root())),
            chosen);
  EXPECT_EQ(filters, (QStringList{"Programme (*.mcl)", "Alle (*.*)"}));
  auto save = WhenShown<QFileDialog>("the save dialog", [&](QFileDialog* d) { static_cast<QDialog*>(d)->reject(); });
  EXPECT_EQ(GetSaveFileName("Speichern", "*.mcl"), "");
}

}  // namespace
