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
  // section = subkey of the base key.
  std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
  bool WriteString(const std::string& section, const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& name, int32_t value);

 private:
  std::string Sub(const std::string& section) const;
  RegRoot root_;
  std::string key_;
  bool open_ = false;
  bool readOnly_ = false;
};

}  // namespace zplat
