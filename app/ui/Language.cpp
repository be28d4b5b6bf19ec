/*
 * Switches the program's texts between built-in German and a module file found beside the program.
 * At start LoadStartupModule follows the stored locale value or, without one, the system's
 * language; later SwitchLanguage compares the wanted language with that value, stores the new one,
 * loads the module and has the open windows re-read their texts. The numbered strings live in the
 * platform's string table and the forms' texts in a Qt translator; both are replaced together.
 */
#include "ui/Language.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <memory>

#include "core/ZorvanApp.h"
#include "platform/Codec1252.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

namespace zlang {
namespace {
QString& ProgramFileOverride() {
  static QString path;
  return path;
}

// forms is empty when the module has no form texts. handle counts the successes of
// LoadNewResourceModule, so the first answers 1 and 0 stays free for failure.
struct Module {
  std::unique_ptr<QTranslator> forms;
  int32_t handle = 0;
};

Module& Current() {
  static Module m;
  return m;
}

// Loads one module file: its numbered strings, and the forms' texts when
// they are there. false leaves the current module as it is.
bool LoadModuleFile(const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  // The strings are switched before the old translator is dropped, so a refused module leaves
  // strings and form texts matching.
  if (!zplat::SetProgramLanguageModule(path)) return false;
  Module& m = Current();
  if (m.forms) QCoreApplication::removeTranslator(m.forms.get());
  m.forms.reset();
  auto forms = std::make_unique<QTranslator>();
  // A missing .qm is no failure: the strings change and the forms fall back to their built-in
  // texts.
  if (forms->load(path + QStringLiteral(".qm")) && QCoreApplication::instance()) {
    QCoreApplication::installTranslator(forms.get());
    m.forms = std::move(forms);
  }
  return true;
}

void BuiltInGerman() {
  Module& m = Current();
  if (m.forms) QCoreApplication::removeTranslator(m.forms.get());
  m.forms.reset();
  zplat::ResetProgramLanguage();
}

// Copies of the program in different folders each keep their own language, as the full path is the
// value's name.
std::string LocaleValueName() { return zplat::ToAnsi(ProgramFile()); }

// A registry that cannot be read counts as no value.
QString ReadLocaleValue() {
  try {
    zplat::TRegistry r(zplat::RegRoot::CurrentUser);
    if (!r.OpenKeyReadOnly(kLocaleKey)) return QString();
    return zplat::FromAnsi(r.ReadString(LocaleValueName()).value_or(""));
  } catch (...) {
    return QString();
  }
}

// A failed write is swallowed: the language still changes for this run, and the next start
// compares again.
void WriteLocaleValue(const QString& value) {
  try {
    zplat::TRegistry r(zplat::RegRoot::CurrentUser);
    if (r.OpenKey(kLocaleKey, true)) r.WriteString(LocaleValueName(), zplat::ToAnsi(value));
  } catch (...) {
  }
}

// Tries the abbreviations in order.
bool LoadAbbreviations(const QStringList& abbreviations) {
  for (const QString& a : abbreviations)
    if (LoadModuleFile(ModulePath(ProgramFile(), a))) return true;
  return false;
}
}  // namespace

QStringList Abbreviations(uint32_t language) {
  switch (language) {
    case kGerman: return {QStringLiteral("DEU"), QStringLiteral("DE")};
    case kEnglish: return {QStringLiteral("ENU"), QStringLiteral("EN")};
    default: return {};
  }
}

QString ModulePath(const QString& programFile, const QString& abbreviation) {
  if (abbreviation.isEmpty()) return QString();
  const qsizetype slash = programFile.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = programFile.lastIndexOf(QLatin1Char('.'));
  // The last dot counts only after the last slash: "/opt/z.4/prog.exe" with "EN" gives
  // "/opt/z.4/prog.EN", and so does "/opt/z.4/prog", whose only dot is in the folder name.
  if (dot > slash) return programFile.left(dot + 1) + abbreviation;
  return programFile + QLatin1Char('.') + abbreviation;
}

int32_t LoadNewResourceModule(uint32_t language) {
  const QStringList abbreviations = Abbreviations(language);
  if (abbreviations.isEmpty()) return 0;
  Module& m = Current();
  // A German module beside the program wins over the built-in texts.
  if (LoadAbbreviations(abbreviations)) return ++m.handle;
  if (language == kGerman) {
    // German is built in: going back to it always succeeds.
    BuiltInGerman();
    return ++m.handle;
  }
  return 0;
}

void ReinitializeForms() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<TReinitializable*>(w)) r->ReinitializeTexts();
}

QString CurrentModule() { return zplat::ProgramLanguageModule(); }

// A switch that contradicts the language wins, whatever is stored: "DEU" with "EN" writes "DE" and
// loads German. Otherwise something happens only when the stored value differs from the language;
// a language other than "EN" is then written as it is but loads German.
Choice ChooseLanguage(const QString& languageSwitch, const QString& language, const QString& current) {
  if (languageSwitch == QLatin1String("DEU") && language != QLatin1String("DE"))
    return {true, QStringLiteral("DE"), kGerman};
  if (languageSwitch == QLatin1String("ENG") && language != QLatin1String("EN"))
    return {true, QStringLiteral("EN"), kEnglish};
  if (current != language) return {true, language, language == QLatin1String("EN") ? kEnglish : kGerman};
  return {};
}

QString ProgramFile() {
  if (!ProgramFileOverride().isEmpty()) return ProgramFileOverride();
  return QString::fromStdString(zplat::ProgramDir()) + QString::fromLatin1(kProgramFileName);
}

void SetProgramFileForTests(const QString& path) { ProgramFileOverride() = path; }

void LoadStartupModule() {
  const QString value = ReadLocaleValue();
  // A stored value is final: when its module does not load, the system's language is not tried.
  if (!value.isEmpty()) {
    LoadModuleFile(ModulePath(ProgramFile(), value));
    return;
  }
  switch (QLocale::system().language()) {
    case QLocale::German: LoadAbbreviations(Abbreviations(kGerman)); break;
    case QLocale::English: LoadAbbreviations(Abbreviations(kEnglish)); break;
    default: break;
  }
}

bool SwitchLanguage(const QString& languageSwitch, const QString& language) {
  const Choice c = ChooseLanguage(languageSwitch, language, ReadLocaleValue());
  // Stored before loading, so the value stays even when no module is found.
  if (c.write) WriteLocaleValue(c.value);
  if (c.load == 0 || LoadNewResourceModule(c.load) == 0) return false;
  ReinitializeForms();
  return true;
}

}  // namespace zlang
