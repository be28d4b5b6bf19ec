#include "platform/Paths.h"
#include "platform/SerialDevices.h"

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zplat {
namespace {

std::mutex g_dirMutex;
std::string g_programDir;  // SetProgramDir; empty = not set

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  const std::size_t n = std::char_traits<char>::length(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// "C:\..." or "c:/...": a Windows drive path.
bool HasDrive(const std::string& s) {
  return s.size() >= 2 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':';
}

bool IsDir(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that matches name without regard to case; exact matches
// first, then the first case-insensitive one in name order (deterministic
// when a folder holds several spellings).
std::string MatchEntry(const std::string& dir, const std::string& name) {
  if (Exists(dir + name)) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  std::vector<std::string> hits;
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())).compare(wanted, Qt::CaseInsensitive) == 0)
      hits.push_back(entry);
  }
  closedir(d);
  if (hits.empty()) return name;
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

std::string ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config";
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir) + "/.config";
  return "/tmp/.config";
}

// The device a ports-folder entry names: the link's target (relative
// targets taken from the folder), or the entry itself when it is no link.
std::string DeviceOf(const std::string& folder, const std::string& entry) {
  const std::string path = folder + entry;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return {};
  if (!S_ISLNK(st.st_mode)) return path;
  std::string target(4096, '\0');
  const ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
  if (n <= 0) return {};
  target.resize(static_cast<std::size_t>(n));
  if (target[0] != '/') target = folder + target;
  return target;
}

}  // namespace

std::string ProgramDir() {
  {
    std::lock_guard<std::mutex> lock(g_dirMutex);
    if (!g_programDir.empty()) return g_programDir;
  }
  if (const char* dist = std::getenv("ZORVAN_DIST"); dist && *dist) return WithSlash(dist);
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return "./";
  exe.resize(static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

void SetProgramDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_programDir = dir.empty() ? std::string() : WithSlash(dir);
}

// "\" -> "/", a drive letter is dropped (the path then starts at "/"), and
// the file name's ".dll"/".bpl" become ".so" and ".exe" goes.
std::string MapStoredName(const std::string& stored) {
  std::string s = stored;
  std::replace(s.begin(), s.end(), '\\', '/');
  if (HasDrive(s)) {
    s.erase(0, 2);
    if (s.empty() || s[0] != '/') s.insert(s.begin(), '/');
  }
  const std::size_t slash = s.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (s.size() > nameStart) {
    if (EndsWithNoCase(s, ".dll") || EndsWithNoCase(s, ".bpl"))
      s.replace(s.size() - 4, 4, ".so");
    else if (EndsWithNoCase(s, ".exe") && s.size() - nameStart > 4)
      s.erase(s.size() - 4);
  }
  return s;
}

// A stored text that starts with "\" is relative to base: that is how the
// settings store module paths ("\Serial\Vexcom4.dll" below the interface
// folder). Only a text that starts with "/" (a path of this system) or with
// a drive letter (resolved from "/") is absolute. Components are matched
// against the file system as its bytes (UTF-8 names compare without regard
// to case); "." is skipped and ".." goes up one folder.
std::string ResolveStoredPath(const std::string& base, const std::string& stored) {
  const bool absolute = (!stored.empty() && stored[0] == '/') || HasDrive(stored);
  const std::string mapped = MapStoredName(stored);
  std::string dir = absolute ? std::string("/") : WithSlash(base.empty() ? ProgramDir() : base);
  if (dir[0] != '/') dir = "/" + dir;

  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= mapped.size()) {
    std::size_t j = mapped.find('/', i);
    if (j == std::string::npos) j = mapped.size();
    parts.push_back(mapped.substr(i, j - i));
    i = j + 1;
  }
  const bool trailingSlash = !mapped.empty() && mapped.back() == '/';

  bool lookup = true;  // false once a component is missing: the rest is kept as it stands
  std::string out = dir;
  for (const std::string& p : parts) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (out.size() > 1) {
        out.pop_back();
        out.erase(out.rfind('/') + 1);
      }
      continue;
    }
    std::string name = p;
    if (lookup) {
      name = MatchEntry(out, p);
      if (!Exists(out + name)) lookup = false;
    }
    out += name;
    out += '/';
  }
  if (out.size() > 1 && !trailingSlash) out.pop_back();
  return out;
}

std::string PortsFolder() {
  if (const char* dir = std::getenv("ZORVAN_PORTS_DIR"); dir && *dir) return WithSlash(dir);
  return ConfigHome() + "/kestrowan/ports/";
}

std::string ResolveComPort(int n) {
  if (n < 1 || n > 36) return {};
  const std::string entry = "com" + std::to_string(n);
  if (const char* dir = std::getenv("ZORVAN_PORTS_DIR"); dir && *dir)
    return DeviceOf(WithSlash(dir), entry);  // in a ports folder of its own, no link = no port
  const std::string dev = DeviceOf(PortsFolder(), entry);
  if (!dev.empty()) return dev;
  return "/dev/ttyS" + std::to_string(n - 1);
}

// ---------------------------------------------------------------------------

Library::~Library() { Unload(); }

bool Library::Load(const std::string& absolutePath) {
  Unload();
  error_.clear();
  if (absolutePath.empty() || absolutePath[0] != '/') {
    error_ = "library path is not absolute: \"" + absolutePath + "\"";
    return false;
  }
  dlerror();
  handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : ("cannot load " + absolutePath);
    return false;
  }
  path_ = absolutePath;
  return true;
}

void Library::Unload() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  path_.clear();
}

void* Library::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) {
    const char* e = dlerror();
    error_ = e ? e : (std::string("symbol not found: ") + name);
  }
  return p;
}

bool StartProgram(const std::string& absolutePath, const QStringList& args, const std::string& workingDir,
                  bool /*hidden: programs have no console window here*/) {
  if (absolutePath.empty() || absolutePath[0] != '/') return false;
  struct stat st{};
  if (stat(absolutePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(absolutePath.c_str(), X_OK) != 0)
    return false;
  if (!workingDir.empty() && !IsDir(workingDir)) return false;
  return QProcess::startDetached(QString::fromLocal8Bit(absolutePath.c_str()), args,
                                 QString::fromLocal8Bit(workingDir.c_str()));
}

}  // namespace zplat
