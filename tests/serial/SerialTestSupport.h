/*
 * Binds the serial interface module's exports to typed pointers and collects the messages that are
 * posted while a test runs. A test loads the module through a path below the program folder, calls
 * it through the pointers, and reads answers with Wait or counts notifications in a Recorder. The
 * recorder's message callback and its readers share one list under a mutex.
 */
#pragma once
// Loads the serial interface module from the program folder and binds its
// exports, as a protocol plug-in does; records posted messages.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "PtyPair.h"
#include "TestEnv.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "shared/Vexcom4Api.h"

namespace serialtest {

// The folder comes from ZORVAN_DIST; without it, paths are relative to the working directory, such
// as ./Plugin/Interface/Serial/Vexcom4.so.
inline std::string DistPath(const std::string& rel) {
  const char* d = std::getenv("ZORVAN_DIST");
  return std::string(d ? d : ".") + "/" + rel;
}

struct Vexcom4 {
  zplat::Library lib;
  TkvInitCom InitCom{};
  TkvCloseCom CloseCom{};
  TkvSendComCommand SendCommand{};
  TkvWaitComAnswer WaitAnswer{};
  TkvReadComAnswer ReadAnswer{};
  TkvEnableComEvent EnableEvent{};
  TkvDisableComEvent DisableEvent{};
  TkvSendComBin SendBin{};
  TkvSendComBinMode SendBinMode{};
  TkvSendComBinRequest SendBinRequest{};
  TkvWaitComBin WaitBin{};
  TkvReadComBinAnswer ReadBinAnswer{};
  TkvResetCom ResetCom{};
  TkvSetComXON SetXON{};
  TkvResetComXON ResetXON{};
  TkvGetComMotionFile GetMotionFile{};

  bool Load() {
    if (!lib.Load(DistPath("Plugin/Interface/Serial/Vexcom4.so"))) return false;
    InitCom = lib.Function<TkvInitCom>("kvInitCom");
    CloseCom = lib.Function<TkvCloseCom>("kvCloseCom");
    SendCommand = lib.Function<TkvSendComCommand>("kvSendComCommand");
    WaitAnswer = lib.Function<TkvWaitComAnswer>("kvWaitComAnswer");
    ReadAnswer = lib.Function<TkvReadComAnswer>("kvReadComAnswer");
    EnableEvent = lib.Function<TkvEnableComEvent>("kvEnableComEvent");
    DisableEvent = lib.Function<TkvDisableComEvent>("kvDisableComEvent");
    SendBin = lib.Function<TkvSendComBin>("kvSendComBin");
    SendBinMode = lib.Function<TkvSendComBinMode>("kvSendComBinMode");
    SendBinRequest = lib.Function<TkvSendComBinRequest>("kvSendComBinRequest");
    WaitBin = lib.Function<TkvWaitComBin>("kvWaitComBin");
    ReadBinAnswer = lib.Function<TkvReadComBinAnswer>("kvReadComBinAnswer");
    ResetCom = lib.Function<TkvResetCom>("kvResetCom");
    SetXON = lib.Function<TkvSetComXON>("kvSetComXON");
    ResetXON = lib.Function<TkvResetComXON>("kvResetComXON");
    GetMotionFile = lib.Function<TkvGetComMotionFile>("kvGetComMotionFile");
    // All names are looked up first and judged together, so one missing export fails the load and
    // no test can call a null pointer after a true result.
    return InitCom && CloseCom && SendCommand && WaitAnswer && ReadAnswer && EnableEvent && DisableEvent &&
           SendBin && SendBinMode && SendBinRequest && WaitBin && ReadBinAnswer && ResetCom && SetXON &&
           ResetXON && GetMotionFile;
  }

  std::string Wait(uint32_t ms, int kind = 0) {
    char buf[256];
    // Filled with a visible character, so that an answer written without its terminator is not
    // hidden by a zero that was already there.
    std::memset(buf, 'x', sizeof buf);
    return WaitAnswer(ms, kind, buf) ? std::string(buf) : std::string("<none>");
  }
};

// Counts posted messages by wParam.
class Recorder {
 public:
  Recorder()
      : window_([this](uint32_t msg, int32_t w, int32_t) {
          // Keeps messages of every kind; Count later compares wParam alone, so two message
          // numbers with the same wParam are counted together.
          std::lock_guard<std::mutex> g(mu_);
          posts_.push_back({msg, w});
          return 0;
        }) {}
  ZHWND Handle() const { return window_.Handle(); }
  int Count(int32_t wParam) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (auto& p : posts_)
      if (p.second == wParam) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mu_);
    posts_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<uint32_t, int32_t>> posts_;
  // Declared last because its callback uses mu_ and posts_: it is built after them and destroyed
  // before them.
  zplat::MessageWindow window_;
};

}  // namespace serialtest
