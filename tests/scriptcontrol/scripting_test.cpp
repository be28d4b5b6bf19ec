// Scripting.Dictionary and Scripting.FileSystemObject as logging macros use them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ScriptFixture.h"

using vbstest::Case;

namespace {

// Runs short VBScript snippets through the fixture's Exec and compares the text that comes back
// with an expected string. Dictionary cases come from a table, each run after one line that
// creates d; the file tests work in a fresh temporary folder, after two lines that create fso and
// set base. The outputs of separate T.P calls come back joined by "|". A script that stops on an
// error comes back as "!number@line:column", with lines counted over the whole script, prefix
// included.
class Dict : public vbstest::ScriptFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Dict, Output) {
  const Case& c = GetParam();
  QString code = QString("Set d = CreateObject(\"Scripting.Dictionary\")\n") + QString::fromUtf8(c.code);
  EXPECT_EQ(Exec(code).toStdString(), c.expected) << c.code;
}

// Each row holds a test name, the script and the expected text. In add_item_count the count 2, the
// item 1 and "zwei" join to "21zwei". The exists row shows that the number 5 and the string "5"
// are different keys, and read_missing_adds that merely reading an absent key inserts it with an
// Empty value, so Count becomes 1.
const Case kDict[] = {
    {"add_item_count", "d.Add \"a\", 1 : d.Add \"b\", \"zwei\"\nT.P d.Count & d.Item(\"a\") & d(\"b\")", "21zwei"},
    {"exists", "d.Add 5, \"x\"\nT.P d.Exists(5) & d.Exists(\"5\") & d.Exists(\"q\")", "TrueFalseFalse"},
    {"keys_items_order", "d.Add \"z\", 1 : d.Add \"a\", 2\nT.P Join(d.Keys, \",\") & \"|\" & Join(d.Items, \",\")", "z,a|1,2"},
    {"assign_adds_or_replaces", "d(\"k\") = 1 : d(\"k\") = 2 : d.Item(\"j\") = 3\nT.P d.Count & d(\"k\") & d(\"j\")", "223"},
    {"read_missing_adds", "x = d(\"nope\")\nT.P IsEmpty(x) & d.Count", "True1"},
    {"remove", "d.Add \"a\", 1 : d.Add \"b\", 2 : d.Remove \"a\"\nT.P d.Count & Join(d.Keys, \",\") : d.RemoveAll : T.P d.Count",
     "1b|0"},
    {"for_each_keys", "d.Add \"x\", 1 : d.Add \"y\", 2\nFor Each k In d : T.P k & d(k) : Next", "x1|y2"},
    {"text_compare_mode", "d.CompareMode = vbTextCompare : d.Add \"Key\", 1\nT.P d.Exists(\"KEY\")", "True"},
    {"change_key", "d.Add \"a\", 1 : d.Key(\"a\") = \"b\"\nT.P d.Exists(\"a\") & d(\"b\")", "False1"},
    {"objects_as_items", "Set d2 = CreateObject(\"Scripting.Dictionary\") : Set d(\"inner\") = d2 : d2.Add 1, 2\nT.P d(\"inner\").Count",
     "1"},
    {"duplicate_key", "d.Add \"a\", 1\nd.Add \"a\", 2", "!457@3:1"},
    {"remove_missing", "d.Remove \"q\"", "!32811@2:1"},
    {"unknown_member", "d.Foo", "!438@2:1"},
    {"typename", "T.P TypeName(d)", "Dictionary"},
};
// The row name becomes the end of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dictionary, Dict, ::testing::ValuesIn(kDict), [](const auto& i) { return std::string(i.param.name); });

class Fso : public vbstest::ScriptFixture {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so no script runs with an empty
  // base.
  void SetUp() override {
    ScriptFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    base = dir.path();
  }
  QString Run(const QString& body) {
    return Exec("Set fso = CreateObject(\"Scripting.FileSystemObject\")\nbase = \"" + base + "\"\n" + body);
  }
  // Opens without text mode, so carriage returns stay visible to the comparison. The check is
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  QByteArray Bytes(const QString& name) {
    QFile f(base + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  // Removes the folder and all files in it when the fixture is destroyed, so tests cannot see each
  // other's files.
  QTemporaryDir dir;
  QString base;
};

// Writes with overwrite on, appends through mode 8, then reads with the default mode.
// WriteBlankLines 1 gives the empty third line, printed as "[]". In the byte check the literal is
// split after \xDF because the "e" that follows would otherwise be read as another hex digit.
TEST_F(Fso, WriteLogAndReadItBack) {
  QString r = Run(
      "p = fso.BuildPath(base, \"log.txt\")\n"
      "Set f = fso.CreateTextFile(p, True)\n"
      "f.WriteLine \"Zeile 1\" : f.Write \"Größe=\" : f.WriteLine 5 : f.WriteBlankLines 1 : f.Close\n"
      "Set f = fso.OpenTextFile(p, 8)\nf.WriteLine \"angehängt\"\nf.Close\n"
      "Set f = fso.OpenTextFile(p)\n"
      "Do Until f.AtEndOfStream\n T.P \"[\" & f.ReadLine & \"]\"\nLoop\nf.Close\n"
      "T.P fso.FileExists(p) & fso.FolderExists(base) & fso.FileExists(base) & fso.GetFileName(p)");
  EXPECT_EQ(r.toStdString(), "[Zeile 1]|[Größe=5]|[]|[angehängt]|TrueTrueFalselog.txt");
  // the program's 8-bit code page and Windows line ends
  EXPECT_EQ(Bytes("log.txt"), QByteArray("Zeile 1\r\nGr\xF6\xDF" "e=5\r\n\r\nangeh\xE4ngt\r\n"));
}

// ReadLine drops either kind of line end, while ReadAll keeps both: "a\nb\r\nc" is 6 characters
// long. The last line has no line end and must still be returned before AtEndOfStream turns True.
TEST_F(Fso, ReadAllReadsLfAndCrLf) {
  QFile f(base + "/in.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("a\nb\r\nc");
  // Closing flushes Qt's buffer; the script could otherwise find the file empty.
  f.close();
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/in.txt\", 1)\nT.P f.ReadLine & f.ReadLine & f.ReadLine & f.AtEndOfStream\n"
                "Set g = fso.OpenTextFile(base & \"/in.txt\")\nT.P Len(g.ReadAll)")
                .toStdString(),
            "abcTrue|6");
}

// Creating with a backslash and looking with a slash shows that the backslash is taken as a
// separator, not as part of a file name.
TEST_F(Fso, WindowsSeparatorsAndDelete) {
  EXPECT_EQ(Run("Set f = fso.CreateTextFile(base & \"\\x.log\")\nf.Close\nT.P fso.FileExists(base & \"/x.log\")\n"
                "fso.DeleteFile base & \"\\x.log\"\nT.P fso.FileExists(base & \"/x.log\")")
                .toStdString(),
            "True|False");
}

TEST_F(Fso, Errors) {
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/missing.txt\")").toStdString(), "!53@3:1");
  EXPECT_EQ(Run("Set f = fso.CreateTextFile(base & \"/nodir/x.txt\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("fso.CreateTextFile(base & \"/e.txt\").Close\nSet f = fso.CreateTextFile(base & \"/e.txt\", False)").toStdString(),
            "!58@4:1");
  // The file is empty, so the first ReadLine is already past the end; in the next check mode 2
  // opens for writing, and the read fails with 54 instead.
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/e.txt\")\nx = f.ReadLine").toStdString(), "!62@4:1");
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/e.txt\", 2)\nx = f.ReadLine").toStdString(), "!54@4:1");
  EXPECT_EQ(Run("fso.DeleteFile base & \"/nothing\"").toStdString(), "!53@3:1");
  // The third argument True lets append mode create a file that does not exist.
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/new.txt\", 8, True)\nf.Write \"x\"\nf.Close\nT.P fso.FileExists(base & \"/new.txt\")")
                .toStdString(),
            "True");
}

// GetFile, GetFolder and the members macro writers use, with VBScript's errors.
TEST_F(Fso, FilesAndFolders) {
  // The tree is sub with b.mcl (5 bytes), a.log (2 bytes) and an empty folder inner. b.mcl is
  // written first, yet the listing below expects a.log first, so the order is by name and not by
  // creation.
  QDir(base).mkdir("sub");
  QFile f(base + "/sub/b.mcl");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("12345");
  f.close();
  QFile g(base + "/sub/a.log");
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("xy");
  g.close();
  QDir(base).mkdir("sub/inner");
  const QString sub = QFileInfo(base + "/sub").absoluteFilePath();
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"\\sub\\b.mcl\")\n"
                "T.P f.Name & \" \" & f.Size & \" \" & TypeName(f.Size) & \" \" & TypeName(f.DateLastModified)\n"
                "T.P Abs(DateDiff(\"s\", f.DateLastModified, Now)) < 120\n"
                "T.P f.Path = fso.GetAbsolutePathName(base & \"/sub/b.mcl\")\n"
                "T.P f.ParentFolder.Name")
                .toStdString(),
            "b.mcl 5 Long Date|True|True|sub");
  // The trailing slash must not leave Name empty. Size 7 is the sum 5 + 2, and a file can be
  // fetched by name both directly and through Item.
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub/\")\n"
                "T.P d.Name & \" \" & d.Files.Count & \" \" & d.SubFolders.Count & \" \" & d.Size\n"
                "For Each x In d.Files : T.P x.Name & \"=\" & x.Size : Next\n"
                "T.P d.Files(\"b.mcl\").Size & d.Files.Item(\"a.log\").Name\n"
                "For Each x In d.SubFolders : T.P x.Name & x.Files.Count : Next")
                .toStdString(),
            "sub 2 1 7|a.log=2|b.mcl=5|5a.log|inner0");
  EXPECT_EQ(Run("T.P fso.GetFolder(base & \"/sub\").Path").toStdString(), sub.toStdString());
  // The drive path is split as text, without the test creating it, and the parent comes back with
  // forward slashes.
  EXPECT_EQ(Run("T.P fso.GetFileName(\"C:\\Daten\\p.mcl\") & \"|\" & fso.GetParentFolderName(\"C:\\Daten\\p.mcl\") & \"|\" & "
                "fso.GetFileName(base & \"/sub/\")")
                .toStdString(),
            "p.mcl|C:/Daten|sub");
  // Errors: 53 File not found, 76 Path not found, 438 unknown member.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/none.mcl\")").toStdString(), "!53@3:1");
  // A folder is not accepted as a file, and two checks further on a file is not accepted as a
  // folder.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub\")").toStdString(), "!53@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/nowhere\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub/b.mcl\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub\")\nSet x = d.Files(\"none\")").toStdString(), "!53@4:1");
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/a.log\")\nx = f.Colour").toStdString(), "!438@4:1");
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/a.log\")\nfso.DeleteFile base & \"/sub/a.log\"\nx = f.Size").toStdString(),
            "!53@5:1");
  EXPECT_EQ(Run("Set f = fso.GetFile()").toStdString(), "!450@3:1");
}

}  // namespace
