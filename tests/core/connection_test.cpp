// Opening and closing connections with the protocol plug-in double.
#include <filesystem>
#include <fstream>

#include "CoreFixture.h"
#include "platform/Tick.h"
#include "platform/SerialDevices.h"
#include "platform/Timeouts.h"
#include "shared/Messages.h"

// Opens, switches and closes connections on an app that starts with its settings read and nothing
// connected. OpenConnection takes an index into the connection list, loads the protocol plug-in,
// initialises the interface, registers the window for messages and opens the port. A failure at
// each stage has its own result and leaves a different amount bound, which decides whether
// OpenPort can try again later. The double's call log shows the order, and the recorded dialogs
// show what the user is told.
class ConnectionTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    MakeApp();
    app->ReadRegistry();
    env->Dialogs();
    // Drops dialogs recorded during start-up, so the message checks in the tests see just their
    // own.
    zplat::ClearDialogLog();
  }
};

TEST_F(ConnectionTest, OpensInContractOrder) {
  ASSERT_EQ(app->OpenConnection(0, 0, true), TOpenResult::Connected);
  EXPECT_TRUE(app->Connected());
  EXPECT_EQ(NodeExplorer.CurrentInterface, 0);
  EXPECT_EQ(NodeExplorer.CurrentProtocol, 0);
  const auto calls = fakeprot::Calls();
  ASSERT_EQ(calls.size(), 3u);
  // The setting names the interface as \Serial\Vexcom4.dll; the plug-in receives a full path with
  // forward slashes and the ending .so.
  EXPECT_EQ(calls[0], "kvInitInterface(" + programDir + "Plugin/Interface/Serial/Vexcom4.so)");
  EXPECT_EQ(calls[1], "kvEnableMotionComEvent(1025)");
  // The last argument mirrors the third one of OpenConnection: true gives 1 here, false gives 0 in
  // the tests below.
  EXPECT_EQ(calls[2], "kvInitMotionCom(1,9600,1)");
  EXPECT_EQ(fakeprot::S().hwnd, window->WindowHandle());
  EXPECT_TRUE(env->MessageTexts().isEmpty());
}

TEST_F(ConnectionTest, ResultsAndMessagesByFailure) {
  struct Case {
    int32_t initInterface, initCom;
    TOpenResult result;
    bool connected;
    int32_t current;
    QString message;
  };
  const QString s17 =
      "'%1' kann nicht geladen werden!\nBitte überprüfen Sie, ob der Geräte-Treiber für dieses Interface-Plug-in "
      "korrekt installiert ist!";
  // From kvInitMotionCom, 1 means connected and 2 means offline without a message; other codes,
  // negative ones included, are reported with their number. In these cases the interface stays
  // current, so the port can be reopened. An interface result other than 1 ends the attempt
  // earlier and leaves -1 as current. The message then carries the name as configured, not the
  // path that was loaded.
  const Case cases[] = {
      {1, 1, TOpenResult::Connected, true, 0, ""},
      {1, 2, TOpenResult::NotConnected, false, 0, ""},
      {1, 7, TOpenResult::PortFailed, false, 0, QString("Fehler beim Öffnen der Schnittstelle COM1 ! (Code 7)\n") + zplat::DiagnoseComPort(1).text},
      {1, -3, TOpenResult::PortFailed, false, 0, QString("Fehler beim Öffnen der Schnittstelle COM1 ! (Code -3)\n") + zplat::DiagnoseComPort(1).text},
      {0, 1, TOpenResult::InterfaceFailed, false, -1, s17.arg("\\Serial\\Vexcom4.dll")},
      {-5, 1, TOpenResult::InterfaceFailed, false, -1, s17.arg("\\Serial\\Vexcom4.dll")},
  };
  // The cases share one app, so each also shows that the outcome before it does not block the next
  // attempt.
  for (const auto& c : cases) {
    fakeprot::S().initInterfaceResult = c.initInterface;
    fakeprot::S().initComResult = c.initCom;
    zplat::ClearDialogLog();
    EXPECT_EQ(app->OpenConnection(0, 0, false), c.result);
    EXPECT_EQ(app->Connected(), c.connected);
    EXPECT_EQ(NodeExplorer.CurrentInterface, c.current);
    EXPECT_EQ(app->Protocol().IsLoaded(), true) << "the plug-in stays loaded";
    if (c.message.isEmpty()) {
      EXPECT_TRUE(env->MessageTexts().isEmpty());
    } else {
      // Asserted because the icon check reads the first dialog.
      ASSERT_EQ(env->MessageTexts(), QStringList{c.message});
      EXPECT_EQ(env->Dialogs()[0].request.icon, zplat::MsgIcon::Error);
    }
  }
}

TEST_F(ConnectionTest, MissingOrIncompletePluginBindsNothing) {
  const QString s17 = "'%1' kann nicht geladen werden!\nBitte überprüfen Sie, ob der Geräte-Treiber für dieses "
                      "Interface-Plug-in korrekt installiert ist!";
  struct Case {
    std::string protocol;
    std::string installFrom;
  };
  InstallPlugin(FAKEPROT_NOCLOSE_PATH, "Plugin/Protocol/Serial/NoClose.so");
  std::filesystem::create_directories(programDir + "Plugin/Protocol/Serial");
  {
    // The inner block closes the stream, so the text is on disk before the loader looks at the
    // file.
    std::ofstream junk(programDir + "Plugin/Protocol/Serial/Junk.so");
    junk << "not a library";
  }
  // Four ways to fail: no such file, the NoClose variant of the double, a text file under a
  // library name, and an empty name. They share one result and one message, which quotes the name
  // as configured.
  for (const std::string protocol : {"\\Serial\\Missing.dll", "\\Serial\\NoClose.dll", "\\Serial\\Junk.dll", ""}) {
    Ini.ConnectionSettings[0].Protocol = protocol;
    // OpenConnection works on the list, so a changed setting has to be put into it first.
    app->BuildConnectionList();
    zplat::ClearDialogLog();
    // Reset in each round, so the empty call log below speaks for this plug-in alone.
    fakeprot::Reset();
    EXPECT_EQ(app->OpenConnection(0, 0, false), TOpenResult::ProtocolNotLoaded) << protocol;
    EXPECT_FALSE(app->Protocol().IsLoaded());
    EXPECT_EQ(NodeExplorer.CurrentInterface, -1);
    EXPECT_EQ(env->MessageTexts(), QStringList{s17.arg(QString::fromStdString(protocol))});
    EXPECT_TRUE(fakeprot::Calls().empty()) << "nothing of a refused plug-in is called";
    // Every operation fails cleanly with nothing bound.
    EXPECT_EQ(app->SendToController("V100"), 0);
    // Starts non-empty to show that the answer is cleared even when there is nothing to wait on.
    std::string answer = "x";
    EXPECT_EQ(app->WaitForAnswer(10, 0, answer), 0);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(app->OpenPort(), 0);
    app->ClosePort();
  }
}

TEST_F(ConnectionTest, InvalidIndicesChangeNothing) {
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  fakeprot::Reset();
  // The list has one entry here, so 1 is as invalid as -1. The indices have to be checked before
  // the current binding is released; otherwise a bad index would cost the user the open
  // connection.
  EXPECT_EQ(app->OpenConnection(1, 0, false), TOpenResult::ProtocolNotLoaded);
  EXPECT_EQ(app->OpenConnection(-1, 0, false), TOpenResult::ProtocolNotLoaded);
  EXPECT_EQ(app->OpenConnection(0, 10, false), TOpenResult::ProtocolNotLoaded);
  EXPECT_TRUE(app->Connected());
  EXPECT_TRUE(fakeprot::Calls().empty());
}

TEST_F(ConnectionTest, SwitchingConnectionsReleasesTheOldBindingFirst) {
  // A bit mask: 5 is 1 + 4, bits 0 and 2, which puts COM1 at list index 0 and COM3 at index 1.
  Ini.ComPorts = 5;
  Ini.ConnectionSettings[SlotOfCom(3)].Protocol = "\\Serial\\Other.dll";
  InstallPlugin(FAKEPROT_PATH, "Plugin/Protocol/Serial/Other.so");
  app->BuildConnectionList();
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  // A line the old plug-in announced before the switch is still read with it.
  fakeprot::S().lines.push_back("late answer");
  // Posted rather than sent, so the message is still pending when the switch begins. It has to be
  // delivered before the old port closes, since the line can be read just through the plug-in that
  // holds it.
  zw_post_message(window->WindowHandle(), WM_ZV_ANSWER, 0, 0);
  fakeprot::S().log.clear();
  const int unloadsBefore = fakeprot::S().unloads;
  const uint32_t start = zplat::GetTickCount();
  ASSERT_EQ(app->OpenConnection(1, 0, false), TOpenResult::Connected);
  // The switch has to include a pause of at least 200 ms; a shorter time means the pause was lost.
  EXPECT_GE(zplat::TickDiff(zplat::GetTickCount(), start), 200u);
  EXPECT_EQ(app->QueuedLines(), std::vector<std::string>{"late answer"});
  const auto calls = fakeprot::Calls();
  ASSERT_GE(calls.size(), 5u);
  // The old port closes first, then its interface. Entries 2 and 3 are left unchecked here, and
  // entry 4 opens the new port, the same place after the old binding's two calls that it has in
  // the contract order above.
  EXPECT_EQ(calls[0], "kvCloseMotionCom()");
  EXPECT_EQ(calls[1], "kvCloseInterface()");
  EXPECT_EQ(calls[4], "kvInitMotionCom(3,9600,0)");
  EXPECT_EQ(fakeprot::S().unloads, unloadsBefore + 1) << "old copy unloaded";
  EXPECT_EQ(NodeExplorer.CurrentInterface, 1);
}

TEST_F(ConnectionTest, OpenPortAndClosePort) {
  EXPECT_EQ(app->OpenPort(), 0) << "no connection current";
  EXPECT_TRUE(env->MessageTexts().isEmpty());
  // Result 2 leaves the connection bound but offline, the state from which OpenPort can work.
  fakeprot::S().initComResult = 2;
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::NotConnected);
  EXPECT_EQ(NodeExplorer.CurrentInterface, 0);
  fakeprot::S().log.clear();
  fakeprot::S().initComResult = 1;
  EXPECT_EQ(app->OpenPort(), 1);
  EXPECT_TRUE(app->Connected());
  EXPECT_EQ(fakeprot::Calls(), std::vector<std::string>{"kvInitMotionCom(1,9600,0)"}) << "no second registration";
  app->ClosePort();
  EXPECT_FALSE(app->Connected());
  app->ClosePort();
  // Two calls of ClosePort reach the plug-in once: the second finds the app no longer connected.
  EXPECT_EQ(fakeprot::CallsOf("kvCloseMotionCom").size(), 1u);
  EXPECT_TRUE(app->Protocol().IsLoaded());
  fakeprot::S().initComResult = 9;
  // OpenPort hands the plug-in's code through unchanged and shows the message itself, so callers
  // need not report it again.
  EXPECT_EQ(app->OpenPort(), 9);
  EXPECT_EQ(env->MessageTexts(), QStringList{QString("Fehler beim Öffnen der Schnittstelle COM1 ! (Code 9)\n") + zplat::DiagnoseComPort(1).text});
}

TEST_F(ConnectionTest, DestructorClosesInOrder) {
  ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  fakeprot::S().log.clear();
  const int unloads = fakeprot::S().unloads;
  // The window holds a plain pointer to the app. It is cleared first so that no message is passed
  // to an object being destroyed.
  window->app = nullptr;
  app.reset();
  EXPECT_EQ(fakeprot::Calls(), (std::vector<std::string>{"kvCloseMotionCom()", "kvCloseInterface()"}));
  // The unload has to follow both close calls, because their code lives in the library.
  EXPECT_EQ(fakeprot::S().unloads, unloads + 1);
}
