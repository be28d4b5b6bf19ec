#pragma once
// Shared pieces of the updater tests: a test server with the update folder,
// short time-outs, and a fresh key pair that signs test setups.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "TestHttpServer.h"
#include "engine/Updater.h"
#include "platform/Registry.h"
#include "platform/Timeouts.h"

namespace ptest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Waits until the file holds at least one whole line (a started script
// may have created it without having written yet).
inline bool WaitForLine(const std::string& path, int ms = ztest::kWaitMs) {
  return ztest::WaitFor([&] {
    const std::string s = ReadFile(path);
    return !s.empty() && s.back() == '\n';
  }, ms);
}

// Whether the setup script at `path` was started: it still runs or has
// written its marker (a program runs by the time its start returns).
inline bool SetupStarted(const std::string& path, const std::string& marker) {
  std::ifstream f(marker);
  return ztest::ProcessRunning(path) || f.good();
}

inline bool Contains(const std::vector<std::string>& log, const std::string& text) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk, sk);
  }
  std::string PublicHex() const {
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    return hex;
  }
  std::string Sign(const std::string& data) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return sig;
  }
};

inline const char* kUninstKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Axiscope4";

inline void SetInstalledVersion(uint32_t major, uint32_t release, const char* key = kUninstKey) {
  zplat::TRegistry reg(zplat::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(key, true));
  reg.WriteInteger("VerMajor", static_cast<int32_t>(major));
  reg.WriteInteger("VerRelease", static_cast<int32_t>(release));
}

// A fixture with the test environment, a server and short time-outs.
class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::SetTimeout("UpdaterConnect", 2000);
    zplat::SetTimeout("UpdaterReceive", 2000);  // the loopback server answers within it
  }
  void TearDown() override { zplat::ClearTimeouts(); }

  ztest::TestEnv env;
  TestHttpServer server;
  const std::string dir = "/OnlineUpdates/Zorvan4/";
};

}  // namespace ptest
