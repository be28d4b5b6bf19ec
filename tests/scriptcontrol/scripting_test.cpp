// Scripting.Dictionary and Scripting.FileSystemObject as logging macros use them.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ScriptFixture.h"

using vbstest::Case;

namespace {

// Parameterised by Case, so every row of kDict runs as a test of its own on a fresh fixture
// object. One failing row is reported by its name and the rows after it still run.
class Dict : public vbstest::ScriptFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Dict, Output) {
  const Case& c = GetParam();
  QString code = QString("Set d = CreateObject(\"Scripting.Dictionary\")\n") + QString::fromUtf8(c.code);
  EXPECT_EQ(Exec(code).toStdString(), c.expected) << c.code;
}

// Outputs of separate T.P calls are joined with |, and an error shows as !number@line:column with
// columns counted from 1: in single_and_double_duplicate the failing d.Add starts at column 18. In
// many_keys_removed_and_added the 500 multiples of 4 survive, their values add up to 4 * (1 + ...
// + 500) = 501000, and the keys added again line up behind them, so ks(0) is k4, ks(500) is k1 and
// ks(1999) is k1999.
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
    // A key is its kind and value: every numeric subtype of one value is one key, its text another.
    {"numbers_of_every_subtype_one_key",
     "d.Add 1, \"a\"\nT.P d.Exists(CLng(1)) & d.Exists(1.0) & d.Exists(CByte(1)) & d.Exists(CCur(1)) & d.Exists(CSng(1)) & "
     "d.Exists(\"1\")",
     "TrueTrueTrueTrueTrueFalse"},
    {"double_after_integer_duplicate", "d.Add 1, \"a\"\nd.Add CDbl(1), \"b\"", "!457@3:1"},
    {"single_and_double_duplicate", "d.Add 1.5, \"x\" : d.Add CSng(1.5), \"y\"", "!457@2:18"},
    {"text_and_number_two_keys", "d.Add \"1\", \"s\" : d.Add 1, \"n\"\nT.P d.Count & d(\"1\") & d(1) & TypeName(d.Keys()(0)) & TypeName(d.Keys()(1))",
     "2snStringInteger"},
    {"key_keeps_its_subtype", "d.Add CLng(7), \"x\"\nT.P TypeName(d.Keys()(0)) & d(7) & d(7.0)", "Longxx"},
    {"zero_false_and_minus_zero", "d.Add 0, \"z\"\nT.P d.Exists(CDbl(0) * -1) & d.Exists(False) & d.Exists(Empty)", "TrueTrueFalse"},
    {"empty_and_null_keys",
     "d.Add Empty, \"e\" : d.Add Null, \"n\"\nT.P d.Count & d(Empty) & d(Null) & d.Exists(Empty) & d.Exists(Null) & "
     "d.Exists(\"\") & d.Exists(0)",
     "2enTrueTrueFalseFalse"},
    {"empty_string_not_empty", "d.Add \"\", \"x\"\nT.P d.Exists(Empty) & d.Exists(\"\")", "FalseTrue"},
    {"object_keys_by_identity",
     "Set o = CreateObject(\"Scripting.Dictionary\") : Set o2 = CreateObject(\"Scripting.Dictionary\")\nd.Add o, 1\n"
     "T.P d.Exists(o) & d.Exists(o2) & d.Count\nSet p = o\nT.P d(p)",
     "TrueFalse1|1"},
    {"array_key_type_mismatch", "Dim a(2)\nd.Add a, 1", "!13@3:1"},
    // Binary mode tells case apart; text mode does not, and keeps the first spelling.
    {"binary_mode_case", "d.Add \"a\", 1 : d.Add \"A\", 2\nT.P d.Count & d(\"a\") & d(\"A\") & d.CompareMode", "2120"},
    {"text_mode_first_spelling",
     "d.CompareMode = 1\nd.Add \"Key\", 1 : d(\"KEY\") = 2 : d.Item(\"kEy\") = 3\n"
     "T.P d.Count & Join(d.Keys, \",\") & d(\"key\") & d.Exists(\"KEY\")",
     "1Key3True"},
    {"text_mode_duplicate", "d.CompareMode = 1\nd.Add \"abc\", 1\nd.Add \"ABC\", 2", "!457@4:1"},
    {"text_mode_rename", "d.CompareMode = 1 : d.Add \"Abc\", 1 : d.Key(\"ABC\") = \"Xyz\"\nT.P Join(d.Keys, \",\") & d.Exists(\"xyz\") & d.Exists(\"abc\")",
     "XyzTrueFalse"},
    {"compare_mode_only_when_empty", "d.Add \"a\", 1\nd.CompareMode = 1", "!5@3:1"},
    {"compare_mode_after_remove_all", "d.Add \"a\", 1 : d.RemoveAll\nd.CompareMode = 1 : d.Add \"X\", 1\nT.P d.Exists(\"x\") & d.CompareMode",
     "True1"},
    // Order: insertion order; a removed and added key goes to the end, a renamed one keeps its place.
    {"remove_and_add_again", "d.Add \"a\", 1 : d.Add \"b\", 2 : d.Add \"c\", 3\nd.Remove \"b\" : d.Add \"b\", 4\nT.P Join(d.Keys, \",\") & \"|\" & Join(d.Items, \",\")",
     "a,c,b|1,3,4"},
    {"rename_keeps_place", "d.Add \"a\", 1 : d.Add \"b\", 2 : d.Add \"c\", 3\nd.Key(\"a\") = \"z\"\nT.P Join(d.Keys, \",\") & d(\"z\") & d.Exists(\"a\")",
     "z,b,c1False"},
    {"rename_to_existing", "d.Add \"a\", 1 : d.Add \"b\", 2\nd.Key(\"a\") = \"b\"", "!457@3:1"},
    {"rename_missing", "d.Add \"a\", 1\nd.Key(\"q\") = \"b\"", "!32811@3:1"},
    {"key_is_write_only", "d.Add \"a\", 1\nx = d.Key(\"a\")", "!450@3:1"},
    {"item_assignment_appends", "d(\"x\") = 1 : d(\"y\") = 2 : d(\"x\") = 3\nT.P Join(d.Keys, \",\") & Join(d.Items, \",\")", "x,y3,2"},
    {"set_item_needs_object",
     "Set x = CreateObject(\"Scripting.Dictionary\")\nSet d(\"obj\") = x\nT.P TypeName(d(\"obj\"))\nd(\"n\") = 5\nSet d(\"n\") = 6",
     "Dictionary|!424@6:1"},
    {"argument_count", "d.Add \"k\", 1\nd.Add \"k\"", "!450@3:1"},
    {"enumeration_is_a_snapshot", "d.Add \"x\", 1\nFor Each k In d\n d.Add \"y\", 2\nNext\nT.P Join(d.Keys, \",\")", "x,y"},
    // The call path: arguments are values taken before the call, the object is the one named first.
    {"argument_taken_before_later_ones_change_it",
     "Function F() : k = \"changed\" : F = 1 : End Function\nk = \"orig\" : d.Add k, F()\nT.P Join(d.Keys, \",\") & k", "origchanged"},
    {"object_named_before_arguments_change_it",
     "Function G() : Set d = Nothing : G = 1 : End Function\nSet d2 = d : d.Add \"a\", G()\nT.P d2.Count & TypeName(d)", "1Nothing"},
    {"with_block_and_byref_parameter",
     "Sub S(x) : T.P d.Exists(x) & d(x) & Len(x) : x = \"b\" : End Sub\nWith d : .Add \"a\", 1 : .Item(\"b\") = 2 : End With\n"
     "k = \"a\" : S k : T.P k & d(k)",
     "True11|b2"},
    {"one_text_looked_up_again_after_changes",
     "k = \"a\" : d.Add k, 1 : T.P d.Exists(k) & d(k)\nd.Remove k : T.P d.Exists(k) & d.Count\n"
     "d.Add k, 2 : x = d(k) : d.Key(k) = \"z\" : T.P d.Exists(k) & d(\"z\")\n"
     "d.RemoveAll : T.P d.Exists(k) & d.Exists(\"z\")",
     "True1|False0|False2|FalseFalse"},
    // Many keys: the index grows, removed entries are closed up, order and lookups hold throughout.
    {"many_keys_removed_and_added",
     "For i = 1 To 2000 : d.Add \"k\" & i, i : Next\n"
     "For i = 1 To 2000 : If i Mod 4 <> 0 Then d.Remove \"k\" & i\nNext\n"
     "T.P d.Count\n"
     "s = 0 : For Each k In d.Keys : s = s + d(k) : Next : T.P s\n"
     "ks = d.Keys : T.P ks(0) & ks(499) & d.Exists(\"k1\") & d.Exists(\"k4\")\n"
     "For i = 1 To 2000 : If i Mod 4 <> 0 Then d.Add \"k\" & i, -i\nNext\n"
     "ks = d.Keys : T.P d.Count & ks(0) & ks(500) & ks(1999) & d(\"k3\")\n"
     "d.RemoveAll : T.P d.Count & d.Exists(\"k4\")\n"
     "d.Add \"k4\", 9 : T.P d(\"k4\") & d.Count",
     "500|501000|k4k2000FalseTrue|2000k4k1k1999-3|0False|91"},
    {"numeric_keys_removed_while_walking_keys",
     "For i = 1 To 300 : d.Add i, i * 2 : Next\nFor Each k In d.Keys : d.Remove k : Next\nT.P d.Count\n"
     "For i = 1 To 300 : d(CDbl(i)) = i : Next\nT.P d.Count & TypeName(d.Keys()(0)) & d(150)",
     "0|300Double150"},
};
// The row's name becomes the last part of the test name, as in Dictionary/Dict.Output/exists.
// GoogleTest accepts only letters, digits and underscores there and stops at start-up when two
// rows share a name.
INSTANTIATE_TEST_SUITE_P(Dictionary, Dict, ::testing::ValuesIn(kDict), [](const auto& i) { return std::string(i.param.name); });

// Runs file system scripts against a temporary folder. GoogleTest builds a new fixture object for
// each test, so files made in one test are not there in the next, while several Run calls inside
// one test see each other's files.
class Fso : public vbstest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no script runs with an
    // empty base path.
    ASSERT_TRUE(dir.isValid());
    base = dir.path();
  }
  QString Run(const QString& body) {
    return Exec("Set fso = CreateObject(\"Scripting.FileSystemObject\")\nbase = \"" + base + "\"\n" + body);
  }
  // Opens the file without text mode, so carriage returns stay in the result and line ends can be
  // compared byte by byte. The check on open is an EXPECT because ASSERT needs a function that
  // returns void; if the open fails, the test is marked failed and the result is empty.
  QByteArray Bytes(const QString& name) {
    QFile f(base + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  // Deletes the folder and what the scripts left in it when the fixture object is destroyed.
  QTemporaryDir dir;
  QString base;
};

// Follows one file through creating, appending with mode 8 and reading in the default mode. Each
// Close comes before the next open, so the later stream finds the complete text.
TEST_F(Fso, WriteLogAndReadItBack) {
  QString r = Run(
      "p = fso.BuildPath(base, \"log.txt\")\n"
      "Set f = fso.CreateTextFile(p, True)\n"
      "f.WriteLine \"Zeile 1\" : f.Write \"Größe=\" : f.WriteLine 5 : f.WriteBlankLines 1 : f.Close\n"
      "Set f = fso.OpenTextFile(p, 8)\nf.WriteLine \"angehängt\"\nf.Close\n"
      "Set f = fso.OpenTextFile(p)\n"
      "Do Until f.AtEndOfStream\n T.P \"[\" & f.ReadLine & \"]\"\nLoop\nf.Close\n"
      "T.P fso.FileExists(p) & fso.FolderExists(base) & fso.FileExists(base) & fso.GetFileName(p)");
  // WriteBlankLines 1 accounts for the empty pair of brackets, and the two writes before it share
  // one line. In the byte comparison below, the literal is split after \xDF because a C++ hex
  // escape takes in all hex digits that follow, and the e of e=5 is one.
  EXPECT_EQ(r.toStdString(), "[Zeile 1]|[Größe=5]|[]|[angehängt]|TrueTrueFalselog.txt");
  // the program's 8-bit code page and Windows line ends
  EXPECT_EQ(Bytes("log.txt"), QByteArray("Zeile 1\r\nGr\xF6\xDF" "e=5\r\n\r\nangeh\xE4ngt\r\n"));
}

// The input mixes a bare line feed with a CR LF pair. ReadLine has to accept both as line ends and
// return neither, while ReadAll has to leave them in the text.
TEST_F(Fso, ReadAllReadsLfAndCrLf) {
  QFile f(base + "/in.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("a\nb\r\nc");
  // QFile buffers what is written; closing it here brings the bytes to disk before the script
  // opens the file.
  f.close();
  // The length 6 counts a, LF, b, CR, LF and c, so it would drop to 5 if ReadAll folded the pair
  // into one character. AtEndOfStream is already True after the third line although c has no line
  // end.
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/in.txt\", 1)\nT.P f.ReadLine & f.ReadLine & f.ReadLine & f.AtEndOfStream\n"
                "Set g = fso.OpenTextFile(base & \"/in.txt\")\nT.P Len(g.ReadAll)")
                .toStdString(),
            "abcTrue|6");
}

// On a POSIX file system a backslash is an ordinary character in a file name. Creating with a
// backslash and looking up with a slash shows that the path is translated and not used as the
// literal name.
TEST_F(Fso, WindowsSeparatorsAndDelete) {
  EXPECT_EQ(Run("Set f = fso.CreateTextFile(base & \"\\x.log\")\nf.Close\nT.P fso.FileExists(base & \"/x.log\")\n"
                "fso.DeleteFile base & \"\\x.log\"\nT.P fso.FileExists(base & \"/x.log\")")
                .toStdString(),
            "True|False");
}

// The steps build on each other through the shared folder: e.txt is created in the third check and
// has to be there, still empty, for the two after it.
TEST_F(Fso, Errors) {
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/missing.txt\")").toStdString(), "!53@3:1");
  EXPECT_EQ(Run("Set f = fso.CreateTextFile(base & \"/nodir/x.txt\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("fso.CreateTextFile(base & \"/e.txt\").Close\nSet f = fso.CreateTextFile(base & \"/e.txt\", False)").toStdString(),
            "!58@4:1");
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/e.txt\")\nx = f.ReadLine").toStdString(), "!62@4:1");
  // Mode 2 opens for writing, so ReadLine is refused for the mode of the stream before the missing
  // text matters: 54 here against 62 above for the same empty file.
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/e.txt\", 2)\nx = f.ReadLine").toStdString(), "!54@4:1");
  EXPECT_EQ(Run("fso.DeleteFile base & \"/nothing\"").toStdString(), "!53@3:1");
  // The third argument allows creation, so appending to a file that is not there yet makes it
  // instead of raising 53.
  EXPECT_EQ(Run("Set f = fso.OpenTextFile(base & \"/new.txt\", 8, True)\nf.Write \"x\"\nf.Close\nT.P fso.FileExists(base & \"/new.txt\")")
                .toStdString(),
            "True");
}

// GetFile, GetFolder and the members macro writers use, with VBScript's errors.
TEST_F(Fso, FilesAndFolders) {
  // Sets up a folder with b.mcl of 5 bytes, a.log of 2 bytes and an empty folder inner. The sizes
  // differ so that a mix-up of the two files shows in the results.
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
  // The path the script is expected to report, made absolute by Qt so that the comparison does not
  // depend on how the temporary path was spelled.
  const QString sub = QFileInfo(base + "/sub").absoluteFilePath();
  // The age of the file is only bounded by 120 seconds, which leaves room for a slow run. The Path
  // check compares a file opened with backslashes with a path written with slashes, so both must
  // end in the same form.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"\\sub\\b.mcl\")\n"
                "T.P f.Name & \" \" & f.Size & \" \" & TypeName(f.Size) & \" \" & TypeName(f.DateLastModified)\n"
                "T.P Abs(DateDiff(\"s\", f.DateLastModified, Now)) < 120\n"
                "T.P f.Path = fso.GetAbsolutePathName(base & \"/sub/b.mcl\")\n"
                "T.P f.ParentFolder.Name")
                .toStdString(),
            "b.mcl 5 Long Date|True|True|sub");
  // The trailing slash must not leave the folder's name empty. The size 7 is 5 + 2, as inner holds
  // no files, and a.log is listed before b.mcl although it was created later. Files takes a name
  // both directly and through Item.
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub/\")\n"
                "T.P d.Name & \" \" & d.Files.Count & \" \" & d.SubFolders.Count & \" \" & d.Size\n"
                "For Each x In d.Files : T.P x.Name & \"=\" & x.Size : Next\n"
                "T.P d.Files(\"b.mcl\").Size & d.Files.Item(\"a.log\").Name\n"
                "For Each x In d.SubFolders : T.P x.Name & x.Files.Count : Next")
                .toStdString(),
            "sub 2 1 7|a.log=2|b.mcl=5|5a.log|inner0");
  EXPECT_EQ(Run("T.P fso.GetFolder(base & \"/sub\").Path").toStdString(), sub.toStdString());
  // Drive paths are handled as text, since no such folder has to exist. The parent comes back with
  // forward slashes, C:/Daten.
  EXPECT_EQ(Run("T.P fso.GetFileName(\"C:\\Daten\\p.mcl\") & \"|\" & fso.GetParentFolderName(\"C:\\Daten\\p.mcl\") & \"|\" & "
                "fso.GetFileName(base & \"/sub/\")")
                .toStdString(),
            "p.mcl|C:/Daten|sub");
  // Errors: 53 File not found, 76 Path not found, 438 unknown member.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/none.mcl\")").toStdString(), "!53@3:1");
  // The path exists but is a folder, which GetFile treats like a missing file. The GetFolder check
  // on b.mcl below is the mirror case and gives 76.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub\")").toStdString(), "!53@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/nowhere\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub/b.mcl\")").toStdString(), "!76@3:1");
  EXPECT_EQ(Run("Set d = fso.GetFolder(base & \"/sub\")\nSet x = d.Files(\"none\")").toStdString(), "!53@4:1");
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/a.log\")\nx = f.Colour").toStdString(), "!438@4:1");
  // The object is taken while the file exists and read after it is deleted, so Size has to look at
  // the disk when asked and not return a remembered value. This removes a.log, so checks that need
  // the file must come before it.
  EXPECT_EQ(Run("Set f = fso.GetFile(base & \"/sub/a.log\")\nfso.DeleteFile base & \"/sub/a.log\"\nx = f.Size").toStdString(),
            "!53@5:1");
  EXPECT_EQ(Run("Set f = fso.GetFile()").toStdString(), "!450@3:1");
}

}  // namespace
