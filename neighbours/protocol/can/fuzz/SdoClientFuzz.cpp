// libFuzzer target: server answers of any shape through the SDO client.
// Build with -DZORVAN_CAN_FUZZ=ON and clang; seed it with tests/can/sdo_corpus.
#include <cstddef>
#include <cstdint>

#include "SdoClientRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SdoClientRunOne(data, size);
  return 0;
}
