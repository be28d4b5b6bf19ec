#pragma once
// Files, programs and libraries named by stored texts.
//
// Stored texts keep their Windows form ("\Serial\Vexcom4.dll",
// "CtrlKindCANopen.bpl", "Patchwell.exe"). ResolveStoredPath turns one into a
// file to open: "\" becomes "/", each component is matched without regard to
// case against what exists, ".dll" and ".bpl" become ".so", ".exe" is dropped.
#include <QString>
#include <QStringList>
#include <string>

#include "platform/Export.h"

namespace zplat {

// Folder of the running program (with a trailing "/"); ZORVAN_DIST wins when set,
// so tests run against build/dist.
ZPLAT_API std::string ProgramDir();
ZPLAT_API void SetProgramDir(const std::string& dir);  // tests

// base: an absolute folder; stored: a stored text, relative to base, or
// absolute. Returns the absolute path; components not found are kept as
// converted (so the caller's open fails with a clear name).
ZPLAT_API std::string ResolveStoredPath(const std::string& base, const std::string& stored);
// Only the suffix and separator mapping, no file system lookup.
ZPLAT_API std::string MapStoredName(const std::string& stored);

// COM n (1-36): the device that <ports folder>/comN links to; the ports
// folder is ZORVAN_PORTS_DIR, else $XDG_CONFIG_HOME/kestrowan/ports. In
// ZORVAN_PORTS_DIR a missing link means no such port; otherwise the
// fallback is /dev/ttyS(n-1). "" = no such port.
ZPLAT_API std::string ResolveComPort(int n);

// A shared library loaded by absolute path (dlopen, RTLD_NOW | RTLD_LOCAL).
class ZPLAT_API Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // false for relative paths and load failures; Error() tells why.
  bool Load(const std::string& absolutePath);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  template <typename F>
  F Function(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  mutable std::string error_;  // Symbol records why a lookup failed
};

// Starts a program by absolute path without a shell; false if it did not start.
ZPLAT_API bool StartProgram(const std::string& absolutePath, const QStringList& args,
                            const std::string& workingDir = std::string(), bool hidden = false);

}  // namespace zplat
