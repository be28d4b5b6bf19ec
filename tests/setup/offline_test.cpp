// The offline controller list and its dialog: the file's format, damaged
// lines, the file's place, the filter by connection kind and the choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "SetupTestSupport.h"
#include "setup/OfflineController.h"
#include "ui_OfflineController.h"

namespace {
// Binary mode keeps the line ends as given, so a test can mix \r\n and \n. The stream is a
// temporary that closes at the end of its statement, so the file is complete when the path is
// returned.
std::string WriteTab(ztest::TestEnv& env, const std::string& text) {
  const std::string path = env.Path("Database/MotionControllers.tab");
  std::filesystem::create_directories(env.Path("Database"));
  std::ofstream(path, std::ios::binary) << text;
  return path;
}
}  // namespace

// A line becomes a record when it has at least six fields and numbers in fields 2, 4 and 5; others
// are dropped without a message. An unquoted blank separates like a comma: "Blank Name,33" puts
// "Name" in field 2, which is no number. The last line ends in a comma, which gives it an empty
// sixth field and so keeps it.
TEST(ControllerList, ReadsUsedLinesAndSkipsDamagedOnes) {
  ztest::TestEnv env;
  const std::string path = WriteTab(env,
                                    "\"Motion Controller\",31,CtrlKindSerialMC,1,9600,x\r\n"  // used
                                    "Five,31,Plug,1,2\r\n"                                    // five fields
                                    "Seven,32,Plug,1,2,six,seven\r\n"                         // seventh ignored
                                    "NotANumber,3x,Plug,1,2,six\n"                            // field 2 no number
                                    "Blank Name,33,Plug,1,2,six\n"                            // unquoted blank shifts
                                    "\"Unbalanced,34,Plug,1,2,six\n"                          // one field
                                    "Param,35,Plug,1,two,six\n"                               // field 5 no number
                                    "\n"
                                    "   \"Quote \"\"Q\"\"\" , -36 ,Plug,+4,-5,\"a,b\"\n"      // quotes, blanks, signs
                                    "Last,99,Plug,0,0,");                                     // no final line break
  TControllerList list(path);
  EXPECT_TRUE(env.MessageTexts().isEmpty());
  ASSERT_EQ(list.Records.size(), 4u);
  // Lines keeps all ten, the damaged and the empty one included, while Records holds the four
  // usable ones. Positions in the two therefore differ.
  EXPECT_EQ(list.Lines.size(), 10u);
  const ControllerType& a = list.Records[0];
  EXPECT_EQ(a.Name, "Motion Controller");
  EXPECT_EQ(a.TypeId, 31);
  EXPECT_EQ(a.PluginName, "CtrlKindSerialMC");
  EXPECT_EQ(a.Param1, 1);
  EXPECT_EQ(a.Param2, 9600);
  EXPECT_EQ(a.Column6, "x");
  EXPECT_EQ(list.Records[1].Name, "Seven");
  EXPECT_EQ(list.Records[1].Column6, "six");
  EXPECT_EQ(list.Records[2].Name, "Quote \"Q\"");
  EXPECT_EQ(list.Records[2].TypeId, -36);
  EXPECT_EQ(list.Records[2].Param1, 4);
  EXPECT_EQ(list.Records[2].Param2, -5);
  EXPECT_EQ(list.Records[2].Column6, "a,b");
  EXPECT_EQ(list.Records[3].Name, "Last");
  EXPECT_EQ(list.Records[3].Column6, "");
  ControllerType r;
  // The index counts records, not lines: 0 to 3 are valid here, and anything outside gives false.
  EXPECT_TRUE(list.GetRecord(3, r));
  EXPECT_EQ(r.Name, "Last");
  EXPECT_FALSE(list.GetRecord(4, r));
  EXPECT_FALSE(list.GetRecord(-1, r));
}

TEST(ControllerList, AMissingFileIsReportedAndGivesNoRecords) {
  ztest::TestEnv env;
  // The list is read in the constructor, so the box is already there when the object exists.
  TControllerList list(env.Path("Database/MotionControllers.tab"));
  EXPECT_TRUE(list.Records.empty());
  ASSERT_EQ(env.MessageTexts().size(), 1);
  EXPECT_TRUE(env.MessageTexts()[0].contains("MotionControllers.tab")) << env.MessageTexts()[0].toStdString();
  EXPECT_EQ(env.Dialogs()[0].request.icon, zplat::MsgIcon::Error);
}

TEST(ControllerList, ThePathFollowsTheFirmwareFolder) {
  const struct {
    const char* firmware;
    const char* path;
  } cases[] = {
      {"C:\\X\\Firmware\\", "C:\\X\\Database\\MotionControllers.tab"},
      {"C:\\X\\Firmware", "C:\\X\\Database\\MotionControllers.tab"},
      {"/opt/zorvan/firmware/", "/opt/zorvan/Database/MotionControllers.tab"},
      {"/opt/zorvan/firmware", "/opt/zorvan/Database/MotionControllers.tab"},
      {"Firmware", "/Database/MotionControllers.tab"},
      {"", "/Database/MotionControllers.tab"},
      {"???", "/opt/dist/Database/MotionControllers.tab"},  // no machine settings: the program's own list
  };
  for (const auto& c : cases) EXPECT_EQ(MotionControllersPath(c.firmware, "/opt/dist/"), c.path) << c.firmware;
}

// The dialog takes its list's place from the global Ini and reads it while being built, so a test
// must call WriteTab before it creates one.
class OfflineDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramRecords();
    Ini.FirmwareDir = env.Path("Firmware/");
    Ini.ProgramDir = env.Root() + "/";
  }
  void TearDown() override { ResetProgramRecords(); }
  static QStringList Names(const TFormOfflineController& f) {
    QStringList out;
    for (int i = 0; i < f.Form()->ComboBoxController->count(); ++i) out << f.Form()->ComboBoxController->itemText(i);
    return out;
  }
  ztest::TestEnv env;
};

TEST_F(OfflineDialog, ListsTheControllersOfTheConnectionKind) {
  // The type numbers sit around the border: 31 and 99 are serial, 101 and 402 are CAN, and 100 is
  // offered for neither.
  WriteTab(env, "Serial,31,A,0,0,-\nHundred,100,B,0,0,-\nCan,101,C,0,0,-\nNinetyNine,99,D,0,0,-\nCanopen,402,E,0,0,-\n");
  TFormOfflineController serial(nullptr, false);
  EXPECT_EQ(Names(serial), (QStringList{"Serial", "NinetyNine"}));
  EXPECT_EQ(serial.Form()->ComboBoxController->currentIndex(), 0);
  // One global pointer serves all these dialogs, so it is checked before the second one is built.
  EXPECT_EQ(FormOfflineController, &serial);
  TFormOfflineController can(nullptr, true);
  EXPECT_EQ(Names(can), (QStringList{"Can", "Canopen"}));
  EXPECT_EQ(serial.windowTitle(), "Offline-Controllerauswahl");
  EXPECT_EQ(serial.Form()->ButtonCancel->text(), "Abbruch");
}

// A name listed twice chooses the line that was listed, not the first
// line of that name.
TEST_F(OfflineDialog, ANameListedTwicePicksItsOwnLine) {
  WriteTab(env, "Drive,31,SerialDrive,1,2,-\nDrive,402,CanDrive,3,4,-\nDrive,32,SerialDrive2,5,6,-\n");
  TFormOfflineController can(nullptr, true);
  ASSERT_EQ(Names(can), QStringList{"Drive"});
  SContTyp c;
  can.GetSelected(c);
  EXPECT_EQ(c.TypeId, 402);
  EXPECT_EQ(c.PluginName, "CanDrive");
  EXPECT_EQ(c.Param1, 3);
  EXPECT_EQ(c.Param2, 4);
  TFormOfflineController serial(nullptr, false);
  ASSERT_EQ(Names(serial), (QStringList{"Drive", "Drive"}));
  serial.Form()->ComboBoxController->setCurrentIndex(1);
  serial.GetSelected(c);
  EXPECT_EQ(c.TypeId, 32);
  EXPECT_EQ(c.PluginName, "SerialDrive2");
}

TEST_F(OfflineDialog, WithoutTheFileTheListIsEmptyAndTheChoiceIsNone) {
  TFormOfflineController f(nullptr, false);
  EXPECT_EQ(env.MessageTexts().size(), 1);
  EXPECT_TRUE(Names(f).isEmpty());
  SContTyp c;
  // Filled beforehand to show that GetSelected clears the record when nothing is selected, rather
  // than leaving it as it was.
  c.TypeId = 7;
  c.PluginName = "x";
  f.GetSelected(c);
  EXPECT_EQ(c.TypeId, 0);
  EXPECT_EQ(c.PluginName, "");
  EXPECT_EQ(c.Param1, 0);
}

TEST(ShippedControllerList, ListsTheControllerTypesOfThePlugins) {
  const std::string dist = std::getenv("ZORVAN_DIST");
  ztest::TestEnv env;
  TControllerList list(dist + "/Database/MotionControllers.tab");
  ASSERT_EQ(list.Records.size(), 3u) << env.MessageTexts().join("|").toStdString();
  // The list names plug-ins without an extension, so .so is added to find each file.
  for (const ControllerType& r : list.Records)
    EXPECT_TRUE(std::filesystem::exists(dist + "/Plugin/Controller/" + r.PluginName + ".so")) << r.PluginName;
  EXPECT_EQ(list.Records[0].TypeId, 31);
  EXPECT_EQ(list.Records[2].TypeId, 402);
}
