/*
 * Resolves a protocol plug-in's exports into typed function pointers and runs them against a
 * simulated controller. A derived fixture names the plug-in and may change the nodes on the line;
 * SetUp then brings up line, plug-in, interface module, message window and port in that order, and
 * TearDown closes them from the port outwards. Answers can be checked as text through Ask and Wait
 * or as posted messages through the recorder.
 */
#pragma once
// Binds a serial protocol plug-in from the program folder by its 19 names,
// as the main program does, over a simulated drive line on COM 5.
#include <gtest/gtest.h>

#include <string>

#include "SerialTestSupport.h"
#include "shared/Messages.h"
#include "shared/ProtocolContract.h"
#include "simserial/SerialController.h"

namespace serialtest {

struct Plugin {
  zplat::Library lib;
  TkvInitMotionCom InitMotionCom{};
  TkvSendMotionCommand SendMotionCommand{};
  TkvWaitMotionAnswer WaitMotionAnswer{};
  TkvReadMotionAnswer ReadMotionAnswer{};
  TkvEnableMotionComEvent EnableMotionComEvent{};
  TkvDisableMotionComEvent DisableMotionComEvent{};
  TkvSendMotionBin SendMotionBin{};
  TkvSendMotionBinMode SendMotionBinMode{};
  TkvSendMotionBinRequest SendMotionBinRequest{};
  TkvWaitMotionBin WaitMotionBin{};
  TkvReadMotionBinAnswer ReadMotionBinAnswer{};
  TkvCloseMotionCom CloseMotionCom{};
  TkvResetMotionCom ResetMotionCom{};
  TkvSetMotionXON SetMotionXON{};
  TkvResetMotionXON ResetMotionXON{};
  TkvGetMotionFile GetMotionFile{};
  TkvScanMotionNode ScanMotionNode{};
  TkvInitInterface InitInterface{};
  TkvCloseInterface CloseInterface{};

  bool Load(const std::string& name) {
    if (!lib.Load(DistPath("Plugin/Protocol/Serial/" + name + ".so"))) return false;
// Builds type and export name from one word: ZBIND(SendMotionBin) looks up kvSendMotionBin as
// TkvSendMotionBin. Load ends at the first missing name, leaving the later pointers null.
#define ZBIND(n) n = lib.Function<Tkv##n>("kv" #n); if (!n) return false;
    ZBIND(InitMotionCom) ZBIND(SendMotionCommand) ZBIND(WaitMotionAnswer) ZBIND(ReadMotionAnswer)
    ZBIND(EnableMotionComEvent) ZBIND(DisableMotionComEvent) ZBIND(SendMotionBin) ZBIND(SendMotionBinMode)
    ZBIND(SendMotionBinRequest) ZBIND(WaitMotionBin) ZBIND(ReadMotionBinAnswer) ZBIND(CloseMotionCom)
    ZBIND(ResetMotionCom) ZBIND(SetMotionXON) ZBIND(ResetMotionXON) ZBIND(GetMotionFile)
    ZBIND(ScanMotionNode) ZBIND(InitInterface) ZBIND(CloseInterface)
#undef ZBIND
    return true;
  }
  std::string Ask(const std::string& cmd, int ms = ztest::kWaitMs, int mode = 0) {
    SendMotionCommand(cmd.c_str());
    return Wait(ms, mode);
  }
  std::string Wait(int ms = ztest::kWaitMs, int mode = 0) {
    char buf[256];
    return WaitMotionAnswer(ms, mode, buf) > 0 ? std::string(buf) : std::string("<none>");
  }
};

// Plug-in bound, interface loaded, events registered, COM 5 open.
class ProtocolFixture : public ::testing::Test {
 protected:
  virtual std::string PluginName() const = 0;
  virtual void ConfigureLine() { line.SetNodes({1}); }
  void SetUp() override {
    ConfigureLine();
    ASSERT_TRUE(line.Open());
    env.LinkPort(5, line.SlavePath());
    line.Start();
    ASSERT_TRUE(p.Load(PluginName())) << p.lib.Error();
    ASSERT_GT(p.InitInterface(DistPath("Plugin/Interface/Serial/Vexcom4.so").c_str()), 0);
    // Registered before the port opens, so an early answer already has a window to go to.
    p.EnableMotionComEvent(rec.Handle(), WM_ZV_ANSWER);
    ASSERT_EQ(p.InitMotionCom(5, 9600, 0), 1);
  }
  // GoogleTest calls this even after SetUp failed, when the pointers may still be null.
  void TearDown() override {
    if (p.CloseMotionCom) p.CloseMotionCom();
    if (p.CloseInterface) p.CloseInterface();
    line.Stop();
  }
  ztest::TestEnv env;
  sim::SerialController line;
  Recorder rec;
  Plugin p;
};

}  // namespace serialtest
