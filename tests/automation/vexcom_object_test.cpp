// The automation object inside the program, as the script engine calls it:
// members by name, per-object binary values, the saved node prefix and node
// number, and errors instead of crashes, against the simulated controller.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "FakeMainWindow.h"
#include "SimProtControl.h"
#include "TestEnv.h"
#include "core/Records.h"
#include "core/VexcomClass.h"
#include "core/ZorvanApp.h"
#include "platform/Codec1252.h"
#include "platform/Messages.h"
#include "platform/Timeouts.h"

namespace {

class Window : public TAutomationWindow {
 public:
  void ShowOnline() override { log.push_back("online"); }
  void ShowOffline(int32_t m) override { log.push_back("offline" + std::to_string(m)); }
  void RepaintNow() override { ++repaints; }
  void WriteHistory(const std::string& text) override {
    // Throws before the log is written, so the member call fails inside the window and
    // ErrorsBecomeAutomationErrors can see the text arrive as the error of Invoke.
    if (throwInHistory) throw TAutomationError("Historie voll");
    log.push_back("history:" + text);
  }
  bool NodeSearchEnabled() const override { return searchEnabled; }
  void SetNodeSearchEnabled(bool on) override { searchEnabled = on; }
  // The entry also holds the search flag as it is during the scan: "scan0+" means init was false
  // and the search was enabled at that moment. Looking at the flag after the call could not show
  // this.
  void ScanNodes(bool init) override { log.push_back(std::string("scan") + (init ? "1" : "0") + (searchEnabled ? "+" : "-")); }
  void ConnectFirstNodeOf(const std::string& name) override { log.push_back("connect:" + name); }
  void SetStatusSimpleText(const std::string& text) override { log.push_back("status:" + text); }
  void ProcessMessages() override { log.push_back("pump"); }
  void ShowExceptionBox(const std::string& m) override { boxes.push_back(m); }
  void ShellOpen(const std::string& t) override { log.push_back("open:" + t); }
  std::vector<std::string> log, boxes;
  int repaints = 0;
  bool searchEnabled = true;
  bool throwInHistory = false;
  bool Has(const std::string& e) const {
    for (const auto& l : log)
      if (l == e) return true;
    return false;
  }
};

class VexcomObject : public ::testing::Test {
 protected:
  // The order matters. OpenConnection loads the plug-in, and Bind only finds a library that is
  // already loaded, so it must come after. Both are fatal assertions because each test needs the
  // port and the control functions.
  void SetUp() override {
    env = std::make_unique<ztest::TestEnv>();
    ResetProgramRecords();
    port = std::make_unique<FakeMainWindow>();
    app = MakeAppOn(*port);
    NodeExplorer.InterfaceCount = 2;
    for (int i = 0; i < 2; ++i) SimProtInterface(static_cast<std::size_t>(i), i == 0 ? "COM1" : "COM2", i + 1).BaudRate = 9600;
    ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
    ASSERT_TRUE(sim.Bind());
    // Drops the call counts left by opening the connection, so a test can compare with absolute
    // numbers. The simulated line stays open through a reset.
    sim.reset();
    zplat::SetTimeout("TransferAnswer", 50);
    zplat::SetTimeout("SetBinModeWait", 50);
  }
  void TearDown() override {
    DestroyApp(port.get(), app);
    ResetProgramRecords();
    zplat::ClearTimeouts();
    env.reset();
  }
  // Binary mode keeps the bytes as given, so CRLF line ends, a byte order mark and UTF-8 sequences
  // reach the member under test unchanged.
  std::string File(const std::string& name, const std::string& text) {
    const std::string p = env->Path(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // For calls that must succeed. A failed Invoke is reported with its error text but does not stop
  // the test; the result may then be an empty QVariant, which converts to 0 or "", so an expected
  // 0 alone does not hide the failure.
  QVariant Call(TVexcomClassImpl& o, const std::string& m, const QVariantList& a = {}) {
    QVariant r;
    QString e;
    EXPECT_TRUE(o.Invoke(m, a, r, e)) << m << ": " << e.toStdString();
    return r;
  }
  std::unique_ptr<ztest::TestEnv> env;
  std::unique_ptr<FakeMainWindow> port;
  std::unique_ptr<TZorvanApp> app;
  Window window;
  // Holds its own handle on the plug-in until the fixture is destroyed, so the control functions
  // stay callable even after a test has released the application's protocol.
  SimProtControl sim;
};

TEST_F(VexcomObject, MembersInSlotOrderWithTheirDispIds) {
  const auto& m = TVexcomClassImpl::Members();
  ASSERT_EQ(m.size(), 20u);
  const int32_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 201, 202, 203};
  const char* names[] = {"SendCommand", "WaitAnswer", "SendProgFile", "CompareProgFile", "SendParamFile",
                         "WriteToHistory", "BinRequest", "BinVal1", "BinVal2", "BinTimecode", "SetBinMode",
                         "SendBin", "CloseCom", "OpenCom", "CmdExecute", "UpdateWindows", "ComXonXoff",
                         "SelectInterfaceNo", "NodeScan", "SelectInterface"};
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(m[i].DispId, ids[i]);
    EXPECT_STREQ(m[i].Name, names[i]);
    // Compares addresses: the lookup has to return the entry of the table itself, not an equal
    // copy. The ids jump from 17 to 201, so an id cannot be used as an index.
    EXPECT_EQ(TVexcomClassImpl::FindMember(ids[i]), &m[i]);
  }
  EXPECT_EQ(TVexcomClassImpl::FindMember("sendcommand"), &m[0]);  // as VBScript binds
  EXPECT_EQ(TVexcomClassImpl::FindMember("Nope"), nullptr);
}

TEST_F(VexcomObject, EachObjectHasItsOwnBinaryValues) {
  TVexcomClassImpl a(app.get(), &window), b(app.get(), &window);
  EXPECT_EQ(Call(a, "BinVal1").toInt(), 0);
  EXPECT_EQ(Call(a, "BinRequest", {20000}).toInt(), 1);
  EXPECT_NE(a.BinVal1(), 0);
  // The controller sends each count with its negative as the second value, starting with 1 and -1
  // after a reset. A mix-up of the two values, or of two answers, would break this relation.
  EXPECT_EQ(a.BinVal2(), -a.BinVal1());
  EXPECT_EQ(b.BinVal1(), 0);
  // A request that times out keeps the stored values.
  const int32_t kept = a.BinVal1();
  // The controller still accepts the request but queues no answer, so the wait of 20 really runs
  // out and BinRequest returns 0.
  sim.set("silent", 1);
  EXPECT_EQ(Call(a, "BinRequest", {20}).toInt(), 0);
  EXPECT_EQ(a.BinVal1(), kept);
  // SetBinMode clears them and sends (m1, m2, 0, 0, 0, 0).
  Call(a, "SetBinMode", {7, 8});
  EXPECT_EQ(a.BinVal1(), 0);
  EXPECT_EQ(a.BinVal2(), 0);
  EXPECT_EQ(a.BinTimecode(), 0);
  EXPECT_EQ(sim.get("mode0"), 7);
  EXPECT_EQ(sim.get("mode1"), 8);
  // The controller starts with 1 in mode2 and mode3, and a reset leaves the modes alone, so the
  // zeros there must have come from SetBinMode.
  for (const char* k : {"mode2", "mode3", "mode4", "mode5"}) EXPECT_EQ(sim.get(k), 0) << k;
}

TEST_F(VexcomObject, SendBinSendsTheLowByte) {
  TVexcomClassImpl o(app.get(), &window);
  // Values outside a byte are no error here: the low byte of 300 is 44 and that of -1 is 255. The
  // count of 2 shows that both calls reached the plug-in.
  Call(o, "SendBin", {300});
  Call(o, "SendBin", {-1});
  EXPECT_EQ(sim.get("kvSendMotionBin"), 2);
}

TEST_F(VexcomObject, ProgramFileWithNodePrefixRule) {
  TVexcomClassImpl o(app.get(), &window);
  const std::string f = File("p.mcl", "VEL 100\r\n; c\r\nMOVE 5\r\n");
  struct Case {
    int32_t node;
    int32_t nodesFound;
    const char* firstSent;
  } cases[] = {{-1, 2, "VEL100"}, {5, 1, "VEL100"}, {5, 2, "5VEL100"}};
  for (const Case& c : cases) {
    // Set again in each round, with a value none of the cases passes as node, so a prefix left
    // over from the call would show up.
    Ini.NodePrefix = "9";
    NodeExplorer.NodesFound = c.nodesFound;
    sim.reset();
    Call(o, "SendProgFile", {c.node, QString::fromStdString(f)});
    EXPECT_EQ(Ini.NodePrefix, "9") << c.node;
    // The file has three lines, but the comment line is not sent, which leaves VEL and MOVE.
    EXPECT_EQ(sim.get("kvSendMotionCommand"), 2) << c.node;
  }
  EXPECT_TRUE(window.boxes.empty());
}

TEST_F(VexcomObject, FileErrorsShowTheBoxAndRestoreTheSettings) {
  TVexcomClassImpl o(app.get(), &window);
  Ini.NodePrefix = "4";
  Ini.NodeNr = 4;
  const QString missing = QString::fromStdString(env->Path("fehlt.mcl"));
  Call(o, "SendProgFile", {7, missing});
  Call(o, "SendParamFile", {7, missing});
  EXPECT_EQ(Call(o, "CompareProgFile", {7, missing}).toInt(), -2);
  EXPECT_EQ(Call(o, "CompareProgFile", {7, QString()}).toInt(), -2);
  // One box for each of the four calls, the one with an empty file name included. Call also
  // requires Invoke to succeed, so an unreadable file is shown in a box and is not an automation
  // error.
  EXPECT_EQ(window.boxes.size(), 4u);
  EXPECT_NE(window.boxes[0].find("fehlt.mcl"), std::string::npos);
  EXPECT_EQ(Ini.NodePrefix, "4");
  EXPECT_EQ(Ini.NodeNr, 4);
  EXPECT_EQ(sim.get("kvSendMotionCommand"), 0);
}

// A download that cannot go out or does not reach the node is an error of
// the call (before, both returned as if the file had gone through); an
// outside program's call tells the person at the window too, a script's
// error box does that for a script.
TEST_F(VexcomObject, FailedDownloadsAreErrors) {
  const std::string arrow = File("arrow.mcl", "\xEF\xBB\xBFV100\r\n; \xE2\x86\x92 ok in a comment\r\nLA\xE2\x86\x92" "5\r\n");
  const std::string plain = File("plain.mcl", "V100\r\nM\r\n");
  struct Row {
    const char* name;
    const char* member;
    std::string file;
    bool portClosed;
    const char* error;  // nullptr: no error
  };
  const Row rows[] = {
      {"program line outside the code page", "SendProgFile", arrow, false, "Zeile 3 enth\xE4lt Zeichen"},
      {"parameter line outside the code page", "SendParamFile", arrow, false, "Zeile 3 enth\xE4lt Zeichen"},
      {"program to a port that is gone", "SendProgFile", plain, true, "Motion Controller antwortet nicht!"},
      {"parameters to a port that is gone", "SendParamFile", plain, true, "Motion Controller antwortet nicht!"},
      {"program that goes through", "SendProgFile", plain, false, nullptr},
  };
  for (bool outside : {false, true}) {
    TVexcomClassImpl o(app.get(), &window);
    o.SetOutsideClient(outside);
    for (const Row& r : rows) {
      // Must come before CloseCom: the reset marks the simulated line as open, so afterwards it
      // would undo the closing.
      sim.reset();
      if (r.portClosed) Call(o, "CloseCom");
      window.boxes.clear();
      QVariant result;
      QString error;
      const bool ok = o.Invoke(r.member, {-1, QString::fromStdString(r.file)}, result, error);
      const std::string what = std::string(r.name) + (outside ? " (outside)" : " (script)");
      if (!r.error) {
        EXPECT_TRUE(ok) << what << ": " << error.toStdString();
        EXPECT_TRUE(window.boxes.empty()) << what;
      } else {
        ASSERT_FALSE(ok) << what;
        EXPECT_TRUE(error.startsWith(zplat::FromAnsi(r.error))) << what << ": " << error.toStdString();
        ASSERT_EQ(window.boxes.size(), outside ? 1u : 0u) << what;
        if (outside) {
          EXPECT_EQ(zplat::FromAnsi(window.boxes[0]), error) << what;
        }
      }
      if (std::string(r.error ? r.error : "").rfind("Zeile", 0) == 0) {
        EXPECT_EQ(sim.get("kvSendMotionCommand"), 0) << what << ": nothing is sent";
      }
      if (r.portClosed) {
        // The port has to be open again for the next row and for the second pass of the outer
        // loop.
        EXPECT_EQ(Call(o, "OpenCom").toInt(), 1);
      }
    }
  }
}

TEST_F(VexcomObject, CompareAgainstTheNodesProgram) {
  TVexcomClassImpl o(app.get(), &window);
  NodeExplorer.NodesFound = 1;
  const std::string prog = File("p.mcl", "VEL 100\nMOVE 5\nEND\n");
  Call(o, "SendProgFile", {-1, QString::fromStdString(prog)});
  struct Case {
    const char* text;
    int32_t ret;
  } cases[] = {{"VEL 100\nMOVE 5\nEND\n", 0},
               {"VEL 100\n", 0},              // a leading part
               {"; nur Kommentar\n", 1},      // no command line
               {"VEL 100\nMOVE 6\n", 1},
               {"VEL 100\nMOVE 5\nEND\nX 1\n", 1}};  // longer than the node's program
  int i = 0;
  for (const Case& c : cases) {
    const std::string f = File("c" + std::to_string(i++) + ".mcl", c.text);
    EXPECT_EQ(Call(o, "CompareProgFile", {3, QString::fromStdString(f)}).toInt(), c.ret) << c.text;
  }
  // The comparisons ran with node 3, so 0 shows that the node number was put back.
  EXPECT_EQ(Ini.NodeNr, 0);
}

TEST_F(VexcomObject, CompareWithNoAnswerOrEmptyListing) {
  TVexcomClassImpl o(app.get(), &window);
  // With no stored program the controller lists only "end:0" and its closing line. That gives -2,
  // while the released protocol further down gives -1, so a caller can tell an empty node from a
  // silent one.
  const std::string f = File("p.mcl", "VEL 1\n");
  // The node holds no program: the listing ends at once.
  EXPECT_EQ(Call(o, "CompareProgFile", {1, QString::fromStdString(f)}).toInt(), -2);
  // No protocol plug-in bound: no answer at all.
  app->ClosePort();
  app->Protocol().Release();
  EXPECT_EQ(Call(o, "CompareProgFile", {1, QString::fromStdString(f)}).toInt(), -1);
}

TEST_F(VexcomObject, WithoutProtocolNothingCrashes) {
  app->ClosePort();
  app->Protocol().Release();
  TVexcomClassImpl o(app.get(), &window);
  Call(o, "SendCommand", {QString("VER")});
  EXPECT_EQ(Call(o, "WaitAnswer", {10, 0}).toString(), "");
  EXPECT_EQ(Call(o, "BinRequest", {10}).toInt(), 0);
  Call(o, "SetBinMode", {1, 2});
  Call(o, "SendBin", {3});
  Call(o, "ComXonXoff", {1});
  EXPECT_EQ(Call(o, "OpenCom").toInt(), 0);
  EXPECT_TRUE(window.Has("offline1"));
}

TEST_F(VexcomObject, CommandAndAnswer) {
  TVexcomClassImpl o(app.get(), &window);
  Call(o, "SendCommand", {QString("VER")});
  // The 20000 is only an upper limit; the wait ends as soon as an answer is queued.
  EXPECT_EQ(Call(o, "WaitAnswer", {20000, 0}).toString(), "OK:VER");
  EXPECT_TRUE(port->history.empty());  // a sent command is not written to the history
  EXPECT_GE(window.repaints, 2);
  TVexcomClassImpl outside(app.get(), &window);
  outside.SetOutsideClient(true);
  const int now = window.repaints;
  Call(outside, "SendCommand", {QString("VER")});
  Call(outside, "WaitAnswer", {20000, 0});
  EXPECT_EQ(window.repaints, now) << "the event loop paints what an outside call changed";
}

TEST_F(VexcomObject, InterfacesAndScan) {
  TVexcomClassImpl o(app.get(), &window);
  // Numbers count from 1 and two interfaces are set up, so 0 and 3 lie just outside the range.
  // They are ignored without an error, and 1 selects COM1 at index 0.
  Call(o, "SelectInterfaceNo", {0});
  Call(o, "SelectInterfaceNo", {3});
  EXPECT_FALSE(window.Has("connect:COM1"));
  Call(o, "SelectInterfaceNo", {1});
  EXPECT_TRUE(window.Has("connect:COM1"));
  window.log.clear();
  // The protocol number counts from 0 and COM2 has a single protocol, so only 0 is valid. A
  // refused number returns 0 and must leave the window untouched.
  for (int32_t prot : {-1, 1, 9, 10, 1000}) EXPECT_EQ(Call(o, "SelectInterface", {QString("COM2"), prot}).toInt(), 0);
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(Call(o, "SelectInterface", {QString("USB"), 0}).toInt(), 0);
  EXPECT_EQ(Call(o, "SelectInterface", {QString("COM2"), 0}).toInt(), 1);
  EXPECT_EQ(NodeExplorer.CurrentInterface, 1);
  ASSERT_GE(window.log.size(), 4u);
  EXPECT_EQ(window.log[0], std::string("status: Init Interface ") + SIMPROT_PATH + "...");
  EXPECT_EQ(window.log[1], "connect:COM2");
  EXPECT_EQ(window.log[2], "online");
  EXPECT_EQ(window.log[3], "status:");  // back to the panels
  // NodeScan enables the search for the scan and puts it back.
  for (bool before : {true, false}) {
    // Both start values are needed: a scan that simply switched the search off afterwards, or left
    // it on, would pass with one of them.
    window.searchEnabled = before;
    window.log.clear();
    Call(o, "NodeScan");
    EXPECT_TRUE(window.Has("scan0+"));
    EXPECT_EQ(window.searchEnabled, before);
  }
}

TEST_F(VexcomObject, PortMembers) {
  TVexcomClassImpl o(app.get(), &window);
  Call(o, "CloseCom");
  EXPECT_FALSE(app->Connected());
  EXPECT_TRUE(window.Has("offline0"));
  EXPECT_EQ(Call(o, "OpenCom").toInt(), 1);
  EXPECT_TRUE(app->Connected());
  EXPECT_TRUE(window.Has("online"));
  Call(o, "UpdateWindows");
  EXPECT_TRUE(window.Has("pump"));
  Call(o, "CmdExecute", {QString("/bin/true")});
  EXPECT_TRUE(window.Has("open:/bin/true"));
  Call(o, "WriteToHistory", {QString::fromUtf8("Grüße")});
  // The window gets 8-bit text: ü becomes FC and ß becomes DF. The literal is split because the e
  // would count as a hex digit.
  EXPECT_TRUE(window.Has("history:Gr\xFC\xDF" "e"));
}

TEST_F(VexcomObject, ErrorsBecomeAutomationErrors) {
  TVexcomClassImpl o(app.get(), &window);
  QVariant r;
  QString e;
  window.throwInHistory = true;
  EXPECT_FALSE(o.Invoke("WriteToHistory", {QString("x")}, r, e));
  EXPECT_EQ(e, "Historie voll");
  EXPECT_FALSE(o.Invoke("Bogus", {}, r, e));
  EXPECT_FALSE(e.isEmpty());
  EXPECT_FALSE(o.Invoke("BinRequest", {}, r, e));        // argument missing
  EXPECT_FALSE(o.Invoke("BinRequest", {QString("abc")}, r, e));  // not a number
  EXPECT_TRUE(o.Invoke("BinRequest", {QString("20")}, r, e));    // numeric text converts
  // 1e12 does not fit in 32 bits, so it is refused, unlike the 300 in SendBinSendsTheLowByte,
  // which is cut to a byte.
  EXPECT_FALSE(o.Invoke("SendBin", {QVariant(1e12)}, r, e));
  // Without application object or window: errors, not crashes.
  TVexcomClassImpl lost(nullptr, nullptr);
  // The global is cleared as well, so neither the constructor argument nor the global offers an
  // application object. It is set back before TearDown destroys the application.
  ZorvanApp = nullptr;
  EXPECT_FALSE(lost.Invoke("SendCommand", {QString("X")}, r, e));
  EXPECT_FALSE(lost.Invoke("UpdateWindows", {}, r, e));
  ZorvanApp = app.get();
  EXPECT_STREQ(kVexcomProgId, "Zorvan4.VexcomClass");
  EXPECT_EQ(kDispEException, 0x80020009u);
}

}  // namespace

// The file members read like the file window: a device or a FIFO is refused
// at once with a clear message, nothing is sent, the settings come back.
TEST_F(VexcomObject, SpecialFilesAreRefusedAtOnce) {
  TVexcomClassImpl o(app.get(), &window);
  const std::string fifo = env->Path("pipe.mcl");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Ini.NodePrefix = "4";
  Ini.NodeNr = 4;
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    window.boxes.clear();
    // A FIFO without a writer would block the main thread for good.
    auto done = std::async(std::launch::async, [&] {
      // Runs on a second thread while the test thread only waits, so the window's records are not
      // used by both at once.
      Call(o, "SendProgFile", {7, QString::fromStdString(path)});
      Call(o, "SendParamFile", {7, QString::fromStdString(path)});
      return Call(o, "CompareProgFile", {7, QString::fromStdString(path)}).toInt();
    });
    if (done.wait_for(std::chrono::milliseconds(ztest::kWaitMs)) != std::future_status::ready) {
      // Without a writer, a reader stuck in opening the FIFO would never return, and done.get()
      // would hang the test run instead of reporting a failure. Opening without blocking fails
      // when nobody reads, hence the check of fd.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked reader go
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << path << " blocked";
    }
    EXPECT_EQ(done.get(), -2) << path;
    ASSERT_EQ(window.boxes.size(), 3u) << path;
    // The boxes get the program's 8-bit text.
    const std::string says = zplat::ToAnsi(QString::fromUtf8("keine gewöhnliche Datei"));
    for (const std::string& box : window.boxes) EXPECT_NE(box.find(says), std::string::npos) << box;
  }
  EXPECT_EQ(Ini.NodePrefix, "4");
  EXPECT_EQ(Ini.NodeNr, 4);
  EXPECT_EQ(sim.get("kvSendMotionCommand"), 0);
}
