#include "platform/Guarded.h"

#include <cerrno>
#include <cstdio>

void zplat::LogSwallowed(const char* where, const char* what) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, where ? where : "?", what ? what : "");
}
