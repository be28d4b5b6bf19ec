#pragma once
// The program's language: German is built in; the English language module
// beside the program ("Zorvan4.EN", its numbered strings, with the forms'
// texts in "Zorvan4.EN.qm") replaces the texts it holds. The per-user locale
// value, named by the program's full path, says which module the next start
// loads before any window exists.
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zlang {

constexpr uint32_t kGerman = 7;
constexpr uint32_t kEnglish = 9;

// The abbreviations tried for a language number: three letters, then two;
// empty for numbers without a module.
QStringList Abbreviations(uint32_t language);
// The module's path: the abbreviation replaces the extension of the file
// name (never a dot in a folder name); a name without one gets it appended.
QString ModulePath(const QString& programFile, const QString& abbreviation);

// Loads the module of the language; answers its handle, 0 when none was
// loaded. German always succeeds: without a German module the built-in
// texts come back.
int32_t LoadNewResourceModule(uint32_t language);
// Re-reads the texts of every existing window from the current module.
void ReinitializeForms();
// The module loaded now ("" = built-in German).
QString CurrentModule();

// The start-up choice: what to write as the locale value and which
// language to load (0 = nothing).
struct Choice {
  bool write = false;
  QString value;
  uint32_t load = 0;
  bool operator==(const Choice&) const = default;
};
Choice ChooseLanguage(const QString& languageSwitch, const QString& language, const QString& current);

// The program file the locale value is named by.
QString ProgramFile();
// Before the first window: the module of the locale value, else of the
// user's locale.
void LoadStartupModule();
// Carries out the start-up choice for the main window; true when the
// windows were re-read.
bool SwitchLanguage(const QString& languageSwitch, const QString& language);

// Tests: where modules are looked for, instead of the program file.
void SetProgramFileForTests(const QString& path);

}  // namespace zlang

// A window whose texts are re-read when the language changes.
class TReinitializable {
 public:
  virtual ~TReinitializable() = default;
  virtual void ReinitializeTexts() = 0;
};
