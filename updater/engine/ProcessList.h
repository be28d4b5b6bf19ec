#pragma once
#include <string>

namespace patchwell {
// True when a process runs whose program file has this name. Case is
// ignored and a trailing ".exe" on either side does not count, so the
// stored name "Zorvan4.exe" finds the program "Zorvan4".
bool IsProgramRunning(const std::string& fileName);
}  // namespace patchwell
