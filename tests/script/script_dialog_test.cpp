// The start dialog of a script run under QTest.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ModalAnswer.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "ui/ScriptDialog.h"

namespace {

class StartDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    Ini.ScriptTimeout = 10;
    Ini.ProgramDir = env.Root() + "/";
  }
  void TearDown() override { ResetProgramRecords(); }
  // Shows the dialog modally; act runs once it is up (and the dialog is
  // watched until it is gone). Returns exec's result.
  int Exec(const std::function<void(TScriptDialog&)>& act) {
    TScriptDialog d(nullptr);
    auto answer = ztest::ModalAnswer::For<TScriptDialog>("the script start dialog", [&](TScriptDialog* w) { act(*w); });
    return d.exec();
  }
  ztest::TestEnv env;
};

}  // namespace

TEST_F(StartDialog, ShowsTheSettingAndItsTexts) {
  Ini.ScriptTimeout = 25;
  TScriptDialog d(nullptr);
  // The global pointer refers to the dialog as soon as it is constructed, without exec.
  EXPECT_EQ(ScriptDialog, &d);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("VBScript ausführen"));
  EXPECT_EQ(d.Edit_ScriptZeit()->text(), "25");
  EXPECT_EQ(d.OKBtn()->text(), "&Start");
  EXPECT_TRUE(d.OKBtn()->isDefault());
  EXPECT_EQ(d.CancelBtn()->text(), "Abbrechen");
  EXPECT_EQ(d.HelpBtn()->text(), "&Hilfe");
  EXPECT_EQ(d.property("HelpContext").toInt(), 15);
  // Collects the label texts and looks for single lines, which leaves the order and number of
  // labels open.
  QStringList labels;
  for (QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("Starten des im Datei-Register eingegebenen oder geladenen"));
  EXPECT_TRUE(labels.contains(QStringLiteral("Visual-Basic-Script-Programms, zur Ausführung am PC.")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Zeit, bis Benutzer-Abbruchmöglichkeit erscheint:")));
  EXPECT_TRUE(labels.contains("Sec."));
}

// Tests the key filter twice: called directly with single characters, then through key events on
// the edit field.
TEST_F(StartDialog, OnlyDigitsAndBackspacePass) {
  TScriptDialog d(nullptr);
  struct Case {
    char16_t key;
    bool passes;
  };
  const Case cases[] = {{u'0', true}, {u'5', true}, {u'9', true}, {u'\b', true}, {u'a', false},
                        {u' ', false}, {u'-', false}, {u'.', false}, {u'+', false}, {u'\x16', false}};
  for (const Case& c : cases) {
    QChar k(c.key);
    // The handler takes the key by reference and swallows it by setting it to null, so a key that
    // is still non-null has passed.
    d.EditKeyPress(d.Edit_ScriptZeit(), k);
    EXPECT_EQ(!k.isNull(), c.passes) << int(c.key);
  }
  d.Edit_ScriptZeit()->clear();
  // The letter is dropped on its way, which leaves "30".
  QTest::keyClicks(d.Edit_ScriptZeit(), "3a0");
  EXPECT_EQ(d.Edit_ScriptZeit()->text(), "30");
  QTest::keyClick(d.Edit_ScriptZeit(), Qt::Key_Backspace);
  EXPECT_EQ(d.Edit_ScriptZeit()->text(), "3");
}

// Each Exec builds a new dialog, so what carries over is Ini alone. 30 is stored, 99 and 77 are
// thrown away with 30 still in place, and 45 is stored at the end.
TEST_F(StartDialog, StartStoresTheSecondsCancelAndEscapeKeepThem) {
  EXPECT_EQ(Exec([](TScriptDialog& d) {
              d.Edit_ScriptZeit()->clear();
              QTest::keyClicks(d.Edit_ScriptZeit(), "30");
              QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
            }),
            QDialog::Accepted);
  EXPECT_EQ(Ini.ScriptTimeout, 30);

  EXPECT_EQ(Exec([](TScriptDialog& d) {
              d.Edit_ScriptZeit()->clear();
              QTest::keyClicks(d.Edit_ScriptZeit(), "99");
              QTest::mouseClick(d.CancelBtn(), Qt::LeftButton);
            }),
            QDialog::Rejected);
  EXPECT_EQ(Ini.ScriptTimeout, 30);

  EXPECT_EQ(Exec([](TScriptDialog& d) {
              d.Edit_ScriptZeit()->clear();
              QTest::keyClicks(d.Edit_ScriptZeit(), "77");
              // Sent to the dialog itself, while the digits went to the field.
              QTest::keyClick(&d, Qt::Key_Escape);
            }),
            QDialog::Rejected);
  EXPECT_EQ(Ini.ScriptTimeout, 30);

  EXPECT_EQ(Exec([](TScriptDialog& d) {
              d.Edit_ScriptZeit()->clear();
              QTest::keyClicks(d.Edit_ScriptZeit(), "45");
              // Sent to the edit field, so the key has to get from there to the default button.
              QTest::keyClick(d.Edit_ScriptZeit(), Qt::Key_Return);
            }),
            QDialog::Accepted)
      << "Enter presses the default button";
  EXPECT_EQ(Ini.ScriptTimeout, 45);
}

// The second text is one above the largest 32-bit number and the third does not fit 64 bits
// either. Start still closes the dialog as accepted in these cases, but the 12 stays.
TEST_F(StartDialog, EmptyOrOversizedNumberKeepsTheOldValue) {
  Ini.ScriptTimeout = 12;
  for (const char* text : {"", "2147483648", "99999999999999999999"}) {
    EXPECT_EQ(Exec([text](TScriptDialog& d) {
                d.Edit_ScriptZeit()->clear();
                QTest::keyClicks(d.Edit_ScriptZeit(), text);
                QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
              }),
              QDialog::Accepted);
    EXPECT_EQ(Ini.ScriptTimeout, 12) << text;
  }
  // The largest value that fits must still be stored, which puts the limit exactly between
  // 2147483647 and 2147483648.
  Exec([](TScriptDialog& d) {
    d.Edit_ScriptZeit()->clear();
    QTest::keyClicks(d.Edit_ScriptZeit(), "2147483647");
    QTest::mouseClick(d.OKBtn(), Qt::LeftButton);
  });
  EXPECT_EQ(Ini.ScriptTimeout, 2147483647);
}

TEST_F(StartDialog, HelpWithoutAHelpFileSaysWhichFileIsMissing) {
  TScriptDialog d(nullptr);
  QTest::mouseClick(d.HelpBtn(), Qt::LeftButton);
  // Must be an ASSERT, because the next check indexes the list.
  ASSERT_EQ(env.MessageTexts().size(), 1);
  EXPECT_EQ(env.MessageTexts()[0],
            QStringLiteral("Datei '%1/Zorvan4.chm' nicht gefunden!").arg(QString::fromStdString(env.Root())));
}
