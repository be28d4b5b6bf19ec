// libFuzzer target: any bytes as the per-user registry file, read whole and
// rewritten (see RegistryInput.h). Build with -DZORVAN_SCRIPT_FUZZ=ON and
// clang; seed it with tests/scriptcontrol/registry_corpus.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "RegistryInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/registry-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    setenv("ZORVAN_REGISTRY_DIR", d, 1);
    return std::string(d);
  }();
  regfuzz::OneInput(data, size, dir);
  return 0;
}
