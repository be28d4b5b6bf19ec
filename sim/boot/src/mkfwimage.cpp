// mkfwimage: writes a firmware image for the simulated CANopen nodes.
//   mkfwimage <out.s> [version hex, 00010200] [program bytes, 4096] [vendor hex] [product hex]
// The defaults match the nodes simcanbus starts (vendor 1A5, product 100).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shared/FirmwareImage.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mkfwimage <out.s> [version hex] [program bytes] [vendor hex] [product hex]\n");
    return 2;
  }
  const auto hex = [&](int i, unsigned long d) { return argc > i ? std::strtoul(argv[i], nullptr, 16) : d; };
  const uint32_t version = static_cast<uint32_t>(hex(2, 0x00010200));
  const size_t bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096;
  std::vector<uint8_t> program(bytes);
  for (size_t i = 0; i < bytes; ++i) program[i] = static_cast<uint8_t>(i * 7 + version);
  const std::string text = fwimage::Make(static_cast<uint32_t>(hex(4, 0x1A5)), static_cast<uint32_t>(hex(5, 0x100)), version,
                                         program, "\r\n");
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) return 1;
  std::fclose(f);
  std::printf("%s: version %s, %zu program bytes\n", argv[1], fwimage::VersionText(version).c_str(), bytes);
  return 0;
}
