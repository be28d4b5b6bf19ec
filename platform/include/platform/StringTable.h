#pragma once
// Numbered string tables. Each deliverable compiles its own table in (the
// German texts); a language module loaded at start replaces the texts it
// holds. Unknown numbers give "".
//
// A language module is a UTF-8 text file of lines "<number>=<text>" with
// "\n" for line breaks and "#" starting a comment line; the forms' texts
// come from a Qt translation file (.qm) next to it of the same base name.
#include <QString>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/Export.h"

namespace zplat {

class ZPLAT_API StringTable {
 public:
  StringTable() = default;
  StringTable(std::initializer_list<std::pair<int, const char*>> entries);  // UTF-8 texts
  QString Load(int number) const;     // the language module's text if it holds one
  std::string LoadAnsi(int number) const;  // Windows-1252
  bool Contains(int number) const;
  // Replaces the texts of the numbers the module holds; false if it cannot be read.
  bool LoadLanguageModule(const QString& path);
  void ResetLanguage();
  bool HasLanguageModule() const { return !overrides_.empty(); }
  const std::map<int, QString>& Entries() const { return base_; }

 private:
  std::map<int, QString> base_;
  std::map<int, QString> overrides_;
};

}  // namespace zplat
