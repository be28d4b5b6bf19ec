// TWizardCANopen against a protocol plug-in that answers with scripted
// lines: an answer whose bytes do not read is refused as unexpected, never
// taken as an error code of 0 ("configured") or as node-ID 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "core/MainStrings.h"
#include "platform/Timeouts.h"
#include "setup/WizardCANopen.h"

namespace {

// An answer line of the CAN plug-in with the given data bytes.
std::string Line(const std::string& bytes) { return "RX ID=7E4 L=8 T=000000001 " + bytes; }

// Opens a CAN connection over the fake protocol plug-in, so that each test can script the answers
// in advance and then inspect which requests were sent. The simulated bus and nodes are not
// involved.
class WizardCanAnswers : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // Scripted answers are there at once, so short waits lose nothing, and an operation that waits
    // for one more answer ends quickly.
    for (auto [name, ms] : {std::pair{"LssAnswer", 20}, {"LssActivatePause", 1}, {"LssWaitingPause", 1},
                            {"LssStoreAnswer", 20}})
      zplat::SetTimeout(name, ms);
    MakeApp();
    app->ReadRegistry();
    // Set after ReadRegistry, so that stored values do not replace them, and before
    // BuildConnectionList, which uses them. With no COM port and one CAN port, CAN is the entry at
    // index 0 that OpenConnection takes.
    Ini.ComPorts = 0;
    Ini.CANPort = 1;
    app->BuildConnectionList();
    ASSERT_EQ(app->OpenConnection(0, 0, false), TOpenResult::Connected);
  }
  void TearDown() override {
    zplat::ClearTimeouts();
    CoreTest::TearDown();
  }
  // The texts that went out.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    // The prefix "kvSendMotionCommand(" has 20 characters and the closing bracket one, so cutting
    // 21 leaves the argument: "kvSendMotionCommand(X)" becomes "X".
    for (const auto& c : fakeprot::CallsOf("kvSendMotionCommand(")) out.push_back(c.substr(20, c.size() - 21));
    return out;
  }
};

TEST_F(WizardCanAnswers, AnAnswerThatDoesNotReadIsUnexpected) {
  // Each case answers correctly up to the request under test and then sends a byte that is not
  // hexadecimal. neverSent is the request that would follow a success; it is empty for the store
  // case, whose request is the last one.
  struct Case {
    const char* name;
    std::vector<std::string> answers;           // in the order the operation waits
    std::function<bool(TWizardCANopen&)> run;  // its result
    QString box;
    std::string neverSent;  // a request that must not follow
  } cases[] = {
      {"configure node-ID answered 11 ZZ",
       {Line("5E 03 00 00 00 00 00 00"), Line("11 ZZ 00 00 00 00 00 00")},
       [](TWizardCANopen& c) { return c.ConfigureNodeAndBitrate(5, 250); },
       QString::fromUtf8("Unerwartete LSS-Antwort bei 'LSS Configure Node-ID'!"), "TRANSMIT 7E5 13"},
      {"store answered 17 0Z",
       {Line("5E 03 00 00 00 00 00 00"), Line("11 00 00 00 00 00 00 00"), Line("13 00 00 00 00 00 00 00"),
        Line("17 0Z 00 00 00 00 00 00")},
       [](TWizardCANopen& c) { return c.ConfigureNodeAndBitrate(5, 250); },
       QString::fromUtf8("Unerwartete LSS-Antwort bei 'LSS Store Configuration'!"), ""},
      {"selective configure node-ID answered 11 G0",
       {Line("5E 03 00 00 00 00 00 00"), Line("11 G0 00 00 00 00 00 00")},
       [](TWizardCANopen& c) { return c.ConfigureNodeSelective(9); },
       QString::fromUtf8("Unerwartete LSS-Antwort bei 'LSS Configure Node-ID'!"), "TRANSMIT 7E5 17"},
      {"node-ID inquiry answered 5E ??", {Line("5E ?? 00 00 00 00 00 00")},
       [](TWizardCANopen& c) {
         int32_t id = -1;
         bool autoBaud = false;
         return c.InquireNodeId(id, autoBaud);
       },
       QString::fromUtf8("Unerwartete LSS-Antwort bei 'Inquire Node-ID'!"), " GOBJ 2400 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Clearing the log and the waiting answers keeps the cases apart. The lock ends with this
      // block, before the operation calls into the plug-in.
      std::lock_guard<std::mutex> g(fakeprot::S().m);
      fakeprot::S().log.clear();
      fakeprot::S().waits.clear();
      for (const auto& a : c.answers) fakeprot::S().waits.emplace_back(1, a);
    }
    // Without this, a box from an earlier case with the same text could satisfy the check below.
    zplat::ClearDialogLog();
    TWizardCANopen can(*app);
    EXPECT_FALSE(c.run(can));
    const QStringList boxes = env->MessageTexts();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.contains(c.box)) << boxes.join("|").toStdString();
    if (!c.neverSent.empty()) {
      // The search is for a part of the text, so the request is caught whatever data bytes follow
      // it.
      for (const auto& s : Sent()) EXPECT_EQ(s.find(c.neverSent), std::string::npos) << s;
    }
  }
}

}  // namespace
