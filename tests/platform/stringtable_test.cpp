/*
 * Checks numbered texts that come from a compiled table, from a language module file laid over it,
 * or from one module shared by the whole program. A lookup tries the table's own module, then the
 * program's, then the compiled text, and gives an empty string for an unknown number. The fixture
 * writes modules into a scratch directory and hands their paths to the loader. A successful load
 * replaces the former module as a whole; a failed one leaves the texts as they were. The program
 * module outlives the fixture, so the test that sets it must reset it.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "TestEnv.h"
#include "platform/StringTable.h"

namespace {

using zplat::StringTable;

class StringTables : public ::testing::Test {
 protected:
  // Returns the path so that the call can sit inside a load call. The local QFile closes and
  // flushes on return, before the loader opens the file.
  QString Write(const std::string& name, const QByteArray& content) {
    QString path = QString::fromStdString(env.Path(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  ztest::TestEnv env;
  StringTable table{{10, "Verbindung öffnen"}, {11, "Zeile 1\nZeile 2"}, {12, "Größe"}, {13, "Fehler"}};
};

TEST_F(StringTables, CompiledTexts) {
  EXPECT_EQ(table.Load(10), QString::fromUtf8("Verbindung öffnen"));
  EXPECT_EQ(table.Load(11), "Zeile 1\nZeile 2");
  EXPECT_EQ(table.Load(99), "");
  EXPECT_TRUE(table.Load(99).isEmpty());
  EXPECT_TRUE(table.Contains(13));
  EXPECT_FALSE(table.Contains(14));
  EXPECT_FALSE(table.HasLanguageModule());
  EXPECT_EQ(table.Entries().size(), 4u);
  // An empty table answers like an unknown number.
  EXPECT_EQ(StringTable().Load(1), "");
}

TEST_F(StringTables, AnsiTexts) {
  // The literal is split because a hex escape runs on through hex digits: "\xDFe" would be read as
  // one oversized character.
  EXPECT_EQ(table.LoadAnsi(12), std::string("Gr\xF6\xDF" "e"));
  EXPECT_EQ(table.LoadAnsi(99), "");
  // The euro sign has a place in code page 1252, at 0x80. The arrow has none and turns into "?".
  StringTable t{{1, "5 €"}, {2, "→"}};
  EXPECT_EQ(t.LoadAnsi(1), std::string("5 \x80"));
  EXPECT_EQ(t.LoadAnsi(2), "?");
}

// Feeds the line parser good and bad lines at once; a malformed line is skipped and does not fail
// the load. The text begins right after the first "=", so "22=a=b" gives "a=b" and " 23 = padded"
// keeps the blank before "padded". "\\n" and a doubled backslash are unescaped, while a backslash
// before another letter stays, as in the path of 21.
TEST_F(StringTables, LanguageModuleLines) {
  QString path = Write("english.lng",
                       "\xEF\xBB\xBF"  // BOM
                       "# English texts\r\n"
                       "10=Open connection\r\n"
                       "\r\n"
                       "   \n"
                       "11=Line 1\\nLine 2\n"
                       "20=C:\\\\Temp\n"
                       "21=\\Serial\\Vexcom4.dll\n"
                       "22=a=b\n"
                       " 23 = padded\n"
                       "24=\n"
                       "25=Gr\xC3\xB6\xC3\x9F" "e\n"
                       "  # 26=comment\n"
                       "abc=malformed\n"
                       "=no number\n"
                       "27\n"
                       "12x=trailing garbage\n"
                       "28=last line without break");
  ASSERT_TRUE(table.LoadLanguageModule(path));
  EXPECT_TRUE(table.HasLanguageModule());
  struct Case {
    int number;
    QString text;
  };
  const Case cases[] = {
      {10, "Open connection"},
      {11, "Line 1\nLine 2"},
      {12, QString::fromUtf8("Größe")},  // not in the module: compiled text
      {13, "Fehler"},
      {20, "C:\\Temp"},
      {21, "\\Serial\\Vexcom4.dll"},
      {22, "a=b"},
      {23, " padded"},
      {24, ""},
      {25, QString::fromUtf8("Größe")},
      {26, ""},
      {27, ""},
      {28, "last line without break"},
  };
  for (const auto& c : cases) EXPECT_EQ(table.Load(c.number), c.text) << c.number;
  // 24 has an empty text in the module and exists, while 26 and 27 load as empty because they do
  // not exist. Contains tells the two apart.
  EXPECT_TRUE(table.Contains(24));
  EXPECT_TRUE(table.Contains(28));
  EXPECT_FALSE(table.Contains(26));
  EXPECT_FALSE(table.Contains(27));
  EXPECT_EQ(table.Entries().size(), 4u);  // the compiled table itself is untouched

  table.ResetLanguage();
  EXPECT_FALSE(table.HasLanguageModule());
  EXPECT_EQ(table.Load(10), QString::fromUtf8("Verbindung öffnen"));
  // 28 came from the module alone, so nothing is left of it after the reset.
  EXPECT_EQ(table.Load(28), "");
}

TEST_F(StringTables, UnreadableModuleKeepsCurrentTexts) {
  ASSERT_TRUE(table.LoadLanguageModule(Write("a.lng", "10=English\n")));
  EXPECT_FALSE(table.LoadLanguageModule(QString::fromStdString(env.Path("missing.lng"))));
  EXPECT_FALSE(table.LoadLanguageModule(QString::fromStdString(env.Root())));  // a folder
  EXPECT_EQ(table.Load(10), "English");
}

TEST_F(StringTables, NextModuleReplacesThePrevious) {
  ASSERT_TRUE(table.LoadLanguageModule(Write("a.lng", "10=First\n11=Only in first\n")));
  ASSERT_TRUE(table.LoadLanguageModule(Write("b.lng", "10=Second\n")));
  EXPECT_EQ(table.Load(10), "Second");
  // Falls back to the compiled text, not to the first module's: modules do not pile up.
  EXPECT_EQ(table.Load(11), "Zeile 1\nZeile 2");
  ASSERT_TRUE(table.LoadLanguageModule(Write("empty.lng", "# nothing\n")));
  // A module without entries loads successfully but counts as no module.
  EXPECT_FALSE(table.HasLanguageModule());
  EXPECT_EQ(table.Load(10), QString::fromUtf8("Verbindung öffnen"));
}

// One program-wide module serves every deliverable's table, each with its
// own numbers only; a table's own module still wins.
TEST_F(StringTables, ProgramModuleServesEveryTable) {
  StringTable other{{10200, "Kurve"}};
  // The file holds a number of each table and one that neither has, so filtering by table shows
  // up.
  ASSERT_TRUE(zplat::SetProgramLanguageModule(Write("prog.EN", "10=Open connection\n10200=Curve\n77=Not in any table\n")));
  EXPECT_EQ(table.Load(10), "Open connection");
  EXPECT_EQ(table.Load(12), QString::fromUtf8("Größe"));  // not in the module: German
  EXPECT_EQ(table.Load(10200), "");                       // another table's number
  EXPECT_EQ(table.Load(77), "");
  EXPECT_EQ(other.Load(10200), "Curve");
  ASSERT_TRUE(table.LoadLanguageModule(Write("own.lng", "10=Own\n")));
  EXPECT_EQ(table.Load(10), "Own");
  EXPECT_FALSE(zplat::SetProgramLanguageModule(QString::fromStdString(env.Path("missing.EN"))));
  EXPECT_EQ(other.Load(10200), "Curve");  // a failed load changes nothing
  // This state belongs to the process; left set, it would change what later tests load.
  zplat::ResetProgramLanguage();
  EXPECT_EQ(other.Load(10200), "Kurve");
  EXPECT_TRUE(zplat::ProgramLanguageModule().isEmpty());
}

}  // namespace
