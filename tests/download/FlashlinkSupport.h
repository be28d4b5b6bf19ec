#pragma once
// Loads the download library from the program folder and binds its twelve
// exports by name; simulated USB devices and bootloaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SerialTestSupport.h"
#include "shared/FlashlinkApi.h"
#include "simboot/Bootloader.h"
#include "siusbxp/SiUsbXp.h"

namespace dltest {

struct Flashlink {
  zplat::Library lib;
  TdlConnect Connect{};
  TdlDisconnect Disconnect{};
  TdlGet Get{};
  TdlWrite Write{};
  TdlDownload Download{};
  TdlEraseFull EraseFull{};
  TdlErasePage ErasePage{};
  TdlSetCRC SetCRC{};
  TdlCalcCRC CalcCRC{};
  TdlCloseCom CloseCom{};
  TdlOpenCom OpenCom{};
  TdlEnumSerPorts EnumSerPorts{};
  bool Load(const std::string& rel = "Plugin/Interface/USB/Flashlink.so") {
    if (!lib.Load(serialtest::DistPath(rel))) return false;
    Connect = lib.Function<TdlConnect>("dlConnect");
    Disconnect = lib.Function<TdlDisconnect>("dlDisconnect");
    Get = lib.Function<TdlGet>("dlGet");
    Write = lib.Function<TdlWrite>("dlWrite");
    Download = lib.Function<TdlDownload>("dlDownload");
    EraseFull = lib.Function<TdlEraseFull>("dlEraseFull");
    ErasePage = lib.Function<TdlErasePage>("dlErasePage");
    SetCRC = lib.Function<TdlSetCRC>("dlSetCRC");
    CalcCRC = lib.Function<TdlCalcCRC>("dlCalcCRC");
    CloseCom = lib.Function<TdlCloseCom>("dlCloseCom");
    OpenCom = lib.Function<TdlOpenCom>("dlOpenCom");
    EnumSerPorts = lib.Function<TdlEnumSerPorts>("dlEnumSerPorts");
    return Connect && Disconnect && Get && Write && Download && EraseFull && ErasePage && SetCRC && CalcCRC &&
           CloseCom && OpenCom && EnumSerPorts;
  }
};

// An image of whole pages with a recognisable pattern.
inline std::vector<uint8_t> Image(int pages, uint32_t seed = 7) {
  std::vector<uint8_t> v(static_cast<size_t>(pages) * simboot::kPageSize);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

// Downloads every page (pages from 256 on through the sub-page), as a
// download tool does; false at the first refused page.
inline bool DownloadAll(const Flashlink& f, int8_t port, const std::vector<uint8_t>& image) {
  const int pages = static_cast<int>(image.size() / simboot::kPageSize);
  for (int p = 0; p < pages; ++p) {
    const uint8_t sub = pages > 256 ? static_cast<uint8_t>(p / 256) : 0xFF;
    if (f.Download(port, image.data() + static_cast<size_t>(p) * simboot::kPageSize, p % 256, sub) != 0) return false;
  }
  return true;
}

}  // namespace dltest
