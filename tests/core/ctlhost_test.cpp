// Controller-type plug-in host with the package double.
#include <dlfcn.h>

#include "CoreFixture.h"
#include "platform/ClassRegistry.h"

// Loads, replaces and unloads controller-type packages through LoadControllerType, with several
// copies of one double installed under different names. A package counts as loaded apart from its
// form: the form exists when the package supplies the expected class, and the app's queries go
// through it. Choosing the current package again just reinitialises the form, and on a CAN
// connection a default package steps in when the choice yields none. The double logs its calls
// into state shared with the test, where the number of living forms is also kept.
class CtlHostTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallPlugin(FAKECTL_PATH, "Plugin/Controller/CtrlKindSerialMC.so");
    InstallPlugin(FAKECTL_PATH, "Plugin/Controller/Other.so");
    InstallPlugin(FAKECTL_NOCLASS_PATH, "Plugin/Controller/NoClass.so");
    MakeApp();
    app->ReadRegistry();
    zplat::ClearDialogLog();
  }
  // Copies and empties the log under the lock, so each check sees just the calls since the
  // previous one.
  std::vector<std::string> CtlLog() {
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    auto l = fakeprot::S().ctlLog;
    fakeprot::S().ctlLog.clear();
    return l;
  }
  // RTLD_NOLOAD yields a handle only if the library is already in the process. Such a handle adds
  // a reference, so it is closed again; otherwise this check would itself keep the package
  // resident.
  bool Resident(const std::string& relative) {
    const std::string path = programDir + relative;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  SContTyp Choice(int32_t type, const std::string& name) {
    SContTyp c;
    c.TypeId = type;
    c.PluginName = name;
    return c;
  }
};

TEST_F(CtlHostTest, FreshLoadAsksForFeaturesAndTheSameChoiceOnlyReinitialises) {
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  fakeprot::S().ctlQuery = {{13, 1}, {14, 1}, {2, 1}};
  Ini.NodeNr = 4;
  // 0 is returned for a fresh load but also for an empty or missing package, and 1 when the same
  // choice is already loaded. The value alone does not show success, so the tests look at the form
  // or the file name too.
  EXPECT_EQ(app->LoadControllerType(Choice(31, "CtrlKindSerialMC")), 0);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindSerialMC.bpl");
  ASSERT_NE(app->ControllerForm(), nullptr);
  EXPECT_EQ(CtlLog(), (std::vector<std::string>{"Init(31,CtrlKindSerialMC,4)", "SetActionBar(2)", "SetActionBar(8)",
                                                "SetPopupBar(0)", "Query(2)", "Query(13)", "Query(14)"}));
  EXPECT_EQ(window->wizardMask, 6);
  EXPECT_FALSE(window->firmware) << "serial connection";
  EXPECT_EQ(window->events.back(), "feature1=1");
  // Both are set to values a fresh load would overwrite, with 6 and false as above, so their
  // survival shows that the short path was taken.
  window->wizardMask = -1;
  window->firmware = true;
  Ini.NodeNr = 5;
  EXPECT_EQ(app->LoadControllerType(Choice(31, "CtrlKindSerialMC")), 1);
  EXPECT_EQ(CtlLog(), std::vector<std::string>{"Init(31,CtrlKindSerialMC,5)"});
  EXPECT_EQ(window->wizardMask, -1) << "the fast path changes nothing else";
  EXPECT_TRUE(window->firmware);
  EXPECT_EQ(app->CtrlTypeQuery(13), 1);
  app->SetPassiveMode(true);
  EXPECT_EQ(CtlLog().back(), "SetPassiveMode(1)");
}

TEST_F(CtlHostTest, EmptyChoiceUnloadsThePackage) {
  ASSERT_EQ(app->LoadControllerType(Choice(31, "CtrlKindSerialMC")), 0);
  ASSERT_TRUE(Resident("Plugin/Controller/CtrlKindSerialMC.so"));
  // The form has to go before its library, since its code and destructor lie there.
  EXPECT_EQ(fakeprot::S().ctlForms, 1);
  EXPECT_EQ(app->LoadControllerType(Choice(0, "")), 0);
  EXPECT_EQ(fakeprot::S().ctlForms, 0);
  EXPECT_EQ(app->ControllerForm(), nullptr);
  EXPECT_FALSE(app->ControllerPackageLoaded());
  EXPECT_FALSE(Resident("Plugin/Controller/CtrlKindSerialMC.so")) << "really unloaded";
  // A registration left behind would point into a library that is no longer mapped.
  EXPECT_FALSE(zplat::IsClassRegistered(kControllerTypClassName));
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "");
  EXPECT_EQ(window->wizardMask, 0);
  EXPECT_EQ(app->CtrlTypeQuery(13), 0);
}

TEST_F(CtlHostTest, ReplacingAPackageLoadsTheOther) {
  // Alternating over twenty rounds brings out leftovers from the previous package. The form count
  // stays at 1, and the last round, i = 19, is odd and ends on Other.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(app->LoadControllerType(Choice(31, i % 2 ? "Other" : "CtrlKindSerialMC")), 0);
    ASSERT_NE(app->ControllerForm(), nullptr) << i;
    EXPECT_EQ(fakeprot::S().ctlForms, 1);
  }
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "Other.bpl");
}

TEST_F(CtlHostTest, MissingPackageIsReported) {
  EXPECT_EQ(app->LoadControllerType(Choice(31, "Missing")), 0);
  // The message names the file with the ending .bpl, although the packages on disk end in .so.
  EXPECT_EQ(env->MessageTexts(),
            QStringList{QString("Datei '%1Plugin/Controller/Missing.bpl' nicht gefunden!").arg(QString::fromStdString(programDir))});
  EXPECT_FALSE(app->ControllerPackageLoaded());
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "");
}

TEST_F(CtlHostTest, NamesThatLeaveThePackageFolderAreRefused) {
  InstallPlugin(FAKECTL_PATH, "Evil.so");
  // Both kinds of separator, an absolute path and a bare parent folder are refused, each with a
  // single message.
  for (const char* name : {"../Evil", "..\\Evil", "/tmp/Evil", ".."}) {
    zplat::ClearDialogLog();
    EXPECT_EQ(app->LoadControllerType(Choice(31, name)), 0);
    EXPECT_FALSE(app->ControllerPackageLoaded()) << name;
    EXPECT_EQ(env->MessageTexts().size(), 1) << name;
  }
}

TEST_F(CtlHostTest, PackageWithoutClassCountsAsLoadedWithoutForm) {
  EXPECT_EQ(app->LoadControllerType(Choice(5, "NoClass")), 0);
  EXPECT_TRUE(app->ControllerPackageLoaded());
  EXPECT_EQ(app->ControllerForm(), nullptr);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "NoClass.bpl");
  EXPECT_EQ(app->LoadControllerType(Choice(5, "NoClass")), 1) << "fast path without a form to call";
  EXPECT_EQ(app->CtrlTypeQuery(2), 0);
  // Without a form nobody can judge the command, so the answer is 1, the verdict that sends it as
  // typed.
  EXPECT_EQ(app->FilterCommand("V100"), 1);
}

TEST_F(CtlHostTest, CanConnectionFallsBackToTheDefaultPackage) {
  InstallPlugin(FAKECTL_PATH, "Plugin/Controller/CtrlKindCANopen.so");
  // With no COM port selected, CAN is the sole entry and therefore index 0.
  Ini.ComPorts = 0;
  Ini.CANPort = 1;
  app->BuildConnectionList();
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  // Query 13 would answer 1, so a mask of 0 further down shows that the default package was not
  // asked.
  fakeprot::S().ctlQuery = {{13, 1}};
  EXPECT_EQ(app->LoadControllerType(Choice(0, "")), 0);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindCANopen.bpl");
  EXPECT_EQ(CtlLog(), (std::vector<std::string>{"Init(0,,0)", "SetActionBar(2)", "SetActionBar(8)", "SetPopupBar(0)"}))
      << "not asked about assistants";
  EXPECT_TRUE(window->firmware);
  EXPECT_EQ(window->wizardMask, 0);
  // A package whose Init fails is unloaded; the default takes its place.
  fakeprot::S().ctlThrowInInit = true;
  // Other fails in Init, the default is tried and fails as well, and neither failure shows a
  // message.
  EXPECT_EQ(app->LoadControllerType(Choice(31, "Other")), 0);
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "");
  EXPECT_FALSE(app->ControllerPackageLoaded()) << "the default's Init failed too";
  fakeprot::S().ctlThrowInInit = false;
  // A missing file is reported even though the default then loads, hence one message together with
  // a valid type file.
  EXPECT_EQ(app->LoadControllerType(Choice(31, "Missing")), 0);
  EXPECT_EQ(NodeExplorer.ControllerTypeFile, "CtrlKindCANopen.bpl");
  EXPECT_EQ(env->MessageTexts().size(), 1);
}

TEST_F(CtlHostTest, OfflineChoiceLeavesTheFirmwareActionOff) {
  EXPECT_EQ(app->LoadControllerType(Choice(31, "CtrlKindSerialMC")), 0);
  EXPECT_NE(app->ControllerForm(), nullptr);
  EXPECT_FALSE(window->firmware);
}
