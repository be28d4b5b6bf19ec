#pragma once
// The registry: keys with typed values (text, 32-bit integer), stored as
// text files in the registry export format, one file per root:
//   per-user   $XDG_CONFIG_HOME/kestrowan/HKCU.reg (~/.config when unset)
//   per-machine /etc/kestrowan/HKLM.reg
// ZORVAN_REGISTRY_DIR names another folder for both (tests, demo).
// Every write locks the file, merges the change into the file as it is on
// disk and replaces it atomically, so two processes never lose each other's
// values. Key paths use "\" as separator and are matched without regard to
// case; value names likewise. Texts are 8-bit (Windows-1252) strings.
//
// Key paths are always taken from the root (a leading "\" is allowed and
// means the same); they are never relative to the open key. Subkeys of the
// open key are reached through the ini-file style section functions.
//
// A settings save that writes hundreds of values should run inside a
// TRegistryBatch: it locks the file once and replaces it once at its end.
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Export.h"

namespace zplat {

enum class RegRoot { CurrentUser, LocalMachine };

enum class RegType { None, String, DWord };

class ZPLAT_API TRegistry {
 public:
  explicit TRegistry(RegRoot root = RegRoot::CurrentUser);
  ~TRegistry();

  RegRoot Root() const { return root_; }
  // Path of the file behind a root (for messages and tests).
  static std::string FilePath(RegRoot root);

  // Opens a key; with canCreate a missing key is created (and written).
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  const std::string& CurrentKey() const { return key_; }
  bool KeyExists(const std::string& key) const;
  // Deletes the key with its subkeys.
  bool DeleteKey(const std::string& key);

  // Value operations on the open key. Reads see the file as it is on disk.
  bool ValueExists(const std::string& name) const;
  RegType GetDataType(const std::string& name) const;
  std::optional<std::string> ReadString(const std::string& name) const;
  // A value of the wrong type gives nothing.
  std::optional<int32_t> ReadInteger(const std::string& name) const;
  bool WriteString(const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& name, int32_t value);
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;  // direct subkeys

  // ini-file style access relative to a base key, as settings code uses it:
  // section = subkey of the base key (may hold "\"). Integers are stored as
  // decimal text; ReadInteger accepts decimal text or a dword value and
  // gives def for anything else (missing, empty, not a number).
  // Writes create the section's key when missing.
  std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
  bool WriteString(const std::string& section, const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& name, int32_t value);

  // Texts as the settings file holds them, without the 8-bit limit (file
  // paths): a text that Windows-1252 can hold is stored as 8-bit text as
  // before, any other in the registry's Unicode form. The 8-bit reads give
  // such a value with '?' for what 8 bits cannot hold.
  std::optional<QString> ReadText(const std::string& name) const;
  QString ReadText(const std::string& section, const std::string& name, const QString& def) const;
  bool WriteText(const std::string& section, const std::string& name, const QString& value);

 private:
  std::string Sub(const std::string& section) const;
  RegRoot root_;
  std::string key_;
  bool open_ = false;
  bool readOnly_ = false;
};

// Groups the writes that this thread makes to one root (through any
// TRegistry object) into one locked read-merge-replace of the file: the lock
// is taken when the batch starts and held until Commit or the end of the
// scope, which writes the file once. Reads on this thread see the batch's
// changes. A batch started while another one of the same root is active on
// this thread joins it (the outermost one writes). When the lock cannot be
// taken (a root that is not writable), every write inside the batch fails.
class ZPLAT_API TRegistryBatch {
 public:
  explicit TRegistryBatch(RegRoot root = RegRoot::CurrentUser);
  ~TRegistryBatch();  // commits when not done yet
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;
  // Writes the changes and ends the batch; false when the file could not be
  // written (or the lock not taken). Writes after it go to the file directly.
  bool Commit();

 private:
  RegRoot root_;
  bool active_ = false;
  bool outer_ = false;
};

// Reads on this thread from one root see one copy of its file for the life
// of the view, however many values they ask for (the start reads hundreds);
// this thread's own writes update the copy. Views nest.
class ZPLAT_API TRegistryView {
 public:
  explicit TRegistryView(RegRoot root = RegRoot::CurrentUser);
  ~TRegistryView();
  TRegistryView(const TRegistryView&) = delete;
  TRegistryView& operator=(const TRegistryView&) = delete;

 private:
  RegRoot root_;
};

// Why the last failed write of this thread failed (the file and the
// system's reason), for a message to the user.
ZPLAT_API std::string RegistryFailure();

// How often the files were read whole, parsed and replaced (process-wide,
// for tests and benchmarks).
struct RegistryActivity {
  uint64_t fileReads = 0;
  uint64_t parses = 0;
  uint64_t stores = 0;
};
ZPLAT_API RegistryActivity RegistryActivityCounters();

}  // namespace zplat
