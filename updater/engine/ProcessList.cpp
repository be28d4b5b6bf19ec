/*
 * Answers whether a program of a given file name is running by walking the numeric entries of
 * /proc. Each process is reduced to its program name, and both that and the wanted name pass
 * through the same normalisation before they are compared. The walk ends at the first match.
 */
#include "ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace patchwell {
namespace {

// Folder, case and one ".exe" go, in that order, so "/opt/Zorvan4.EXE" gives "zorvan4"; the
// lower-casing has to precede the suffix test.
std::string Normal(std::string s) {
  const std::size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".exe") == 0) s.resize(s.size() - 4);
  return s;
}

// The program file's name: from the exe link (a replaced binary shows
// " (deleted)"), else argv[0], else the kernel's short name.
std::string ProgramName(const std::string& procDir) {
  char buf[4096];
  const ssize_t n = readlink((procDir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    // readlink writes no terminating zero, so the length comes from its result.
    std::string s(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
      s.resize(s.size() - deleted.size());
    return s;
  }
  std::ifstream cmd(procDir + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmd, argv0, '\0');
  if (!argv0.empty()) return argv0;
  std::ifstream comm(procDir + "/comm");
  std::string c;
  std::getline(comm, c);
  return c;
}

}  // namespace

bool IsProgramRunning(const std::string& fileName) {
  const std::string want = Normal(fileName);
  DIR* d = opendir("/proc");
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (Normal(ProgramName("/proc/" + name)) == want) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace patchwell
