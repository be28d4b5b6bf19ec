// Runs every saved SDO fuzz input through the SDO client, so a crash, an
// overlong line or an endless transfer on any of them fails ctest.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../neighbours/protocol/can/fuzz/SdoClientRun.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SdoClientRunOne(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ++files;
  }
  std::printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
