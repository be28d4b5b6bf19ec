// A process with a QCoreApplication and no QApplication that asks Canvoy2
// for the hardware selection. Prints the result of kvInitCan.
// Arguments: <program folder>
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "platform/Paths.h"
#include "shared/CanContract.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  zplat::Library lib;
  if (!lib.Load(std::string(argv[1]) + "/Plugin/Interface/CAN/Canvoy2.so")) return 3;
  auto init = lib.Function<TkvInitCan>("kvInitCan");
  auto close = lib.Function<TkvCloseCan>("kvCloseCan");
  if (!init || !close) return 4;
  std::printf("kvInitCan=%d\n", init(500, 1));  // forced selection
  close();
  return 0;
}
