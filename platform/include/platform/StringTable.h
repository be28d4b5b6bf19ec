#pragma once
// Numbered string tables. Each deliverable compiles its own table in (the
// German texts); a language module loaded at start replaces the texts it
// holds. Unknown numbers give "".
//
// A language module is a text file of lines "<number>=<text>" with "\n"
// for line breaks and "#" starting a comment line, 8-bit (Windows-1252)
// like the program's other text files, or UTF-8 when it starts with the
// byte-order mark; it is read as a regular file of at most
// kMaxLanguageModuleBytes. The forms' texts come from a Qt translation file
// next to it, the module's name + ".qm".
//
// The program's language module is one for all deliverables: every table
// takes the texts of its own numbers from it (the numbers never overlap).
#include <QString>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/Export.h"
#include "platform/FileRead.h"

namespace zplat {

constexpr std::size_t kMaxLanguageModuleBytes = 4 * 1024 * 1024;

// Why a module could not be read (errno for NotFound and Error).
struct ModuleReadError {
  FileReadResult result = FileReadResult::Ok;
  int error = 0;
};

class ZPLAT_API StringTable {
 public:
  StringTable() = default;
  StringTable(std::initializer_list<std::pair<int, const char*>> entries);  // UTF-8 texts
  QString Load(int number) const;     // the language module's text if it holds one
  std::string LoadAnsi(int number) const;  // Windows-1252
  bool Contains(int number) const;
  // Replaces the texts of the numbers the module holds; false if it cannot be read.
  bool LoadLanguageModule(const QString& path, ModuleReadError* failure = nullptr);
  void ResetLanguage();
  bool HasLanguageModule() const { return !overrides_.empty(); }
  const std::map<int, QString>& Entries() const { return base_; }

 private:
  std::map<int, QString> base_;
  std::map<int, QString> overrides_;
};

// The program-wide language module; false (and nothing changed) when it
// cannot be read. Reset goes back to the built-in German.
ZPLAT_API bool SetProgramLanguageModule(const QString& path, ModuleReadError* failure = nullptr);
ZPLAT_API void ResetProgramLanguage();
ZPLAT_API QString ProgramLanguageModule();

}  // namespace zplat
