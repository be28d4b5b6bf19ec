// Holds a COM port through Vexcom4 in a process of its own until killed or
// until its standard input closes: "port_holder <com>". Prints "held" or
// "failed".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Paths.h"
#include "shared/Vexcom4Api.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* dist = std::getenv("ZORVAN_DIST");
  zplat::Library lib;
  if (!dist || !lib.Load(std::string(dist) + "/Plugin/Interface/Serial/Vexcom4.so")) return 3;
  auto init = lib.Function<TkvInitCom>("kvInitCom");
  auto closeCom = lib.Function<TkvCloseCom>("kvCloseCom");
  bool held = init(static_cast<uint8_t>(std::atoi(argv[1])), 9600) == 1;
  std::printf("%s\n", held ? "held" : "failed");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  closeCom();
  return held ? 0 : 1;
}
