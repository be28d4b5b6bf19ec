// Compiled-in string tables and the language module that overrides them.
#include "platform/StringTable.h"

#include <QFile>
#include <memory>
#include <optional>
#include <mutex>

#include "platform/Codec1252.h"

namespace zplat {
namespace {

// "\n" is a line break and "\\" a backslash; any other backslash stays, so
// texts such as "\Serial\Vexcom4.dll" read as they stand.
QString Unescape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    QChar c = s.at(i);
    // A backslash at the very end has no partner and is copied as it is.
    if (c == QLatin1Char('\\') && i + 1 < s.size()) {
      QChar n = s.at(i + 1);
      if (n == QLatin1Char('n')) {
        out += QLatin1Char('\n');
        ++i;
        continue;
      }
      if (n == QLatin1Char('\\')) {
        out += QLatin1Char('\\');
        // Skipping the second backslash keeps it from starting a new escape: two backslashes and
        // an "n" become one backslash and "n", not a line break.
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Reads "<number>=<text>" lines through the one safe file reader; nothing
// when the file cannot be read. The text is 8-bit (Windows-1252), as every
// other text file of the program; one that starts with the UTF-8
// byte-order mark is UTF-8.
std::optional<std::map<int, QString>> ReadModule(const QString& path, ModuleReadError* failure) {
  std::string bytes;
  int error = 0;
  const FileReadResult r = ReadRegularFile(QFile::encodeName(path).toStdString(), kMaxLanguageModuleBytes, bytes, &error);
  if (failure) *failure = {r, error};
  if (r != FileReadResult::Ok) return std::nullopt;
  static const char kBom[] = "\xEF\xBB\xBF";
  const QString content = bytes.compare(0, 3, kBom) == 0
                              ? QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3))
                              : FromAnsi(bytes);
  std::map<int, QString> texts;
  const QStringList lines = content.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    QString head = line.trimmed();
    if (head.isEmpty() || head.startsWith(QLatin1Char('#'))) continue;
    qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    bool ok = false;
    int number = line.left(eq).trimmed().toInt(&ok, 10);
    if (!ok) continue;
    texts[number] = Unescape(line.mid(eq + 1));
  }
  return texts;
}

// The mutex guards both fields. The map itself is never changed once published, only replaced.
struct ProgramLanguage {
  std::mutex mutex;
  QString path;
  std::shared_ptr<const std::map<int, QString>> texts;
};

ProgramLanguage& Program() {
  static ProgramLanguage* p = new ProgramLanguage;  // tables are read during static destruction too
  return *p;
}

// Hands out a shared pointer, so a reader can go on using its map after the lock is released, even
// if the module is replaced meanwhile. Null when no module is set.
std::shared_ptr<const std::map<int, QString>> ProgramTexts() {
  ProgramLanguage& p = Program();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.texts;
}

}  // namespace

bool SetProgramLanguageModule(const QString& path, ModuleReadError* failure) {
  auto texts = ReadModule(path, failure);
  if (!texts) return false;
  ProgramLanguage& p = Program();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.path = path;
  p.texts = std::make_shared<const std::map<int, QString>>(std::move(*texts));
  return true;
}

void ResetProgramLanguage() {
  ProgramLanguage& p = Program();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.path.clear();
  p.texts.reset();
}

QString ProgramLanguageModule() {
  ProgramLanguage& p = Program();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.path;
}

StringTable::StringTable(std::initializer_list<std::pair<int, const char*>> entries) {
  for (const auto& [n, text] : entries) base_[n] = QString::fromUtf8(text ? text : "");
}

// The table's own overrides win, then the program module, then the built-in text. The program
// module is asked only for numbers in base_, so it can translate an entry but not add one;
// overrides can add one. An unknown number gives a null string.
QString StringTable::Load(int number) const {
  auto o = overrides_.find(number);
  if (o != overrides_.end()) return o->second;
  auto b = base_.find(number);
  if (b == base_.end()) return QString();
  if (auto program = ProgramTexts()) {
    auto t = program->find(number);
    if (t != program->end()) return t->second;
  }
  return b->second;
}

std::string StringTable::LoadAnsi(int number) const { return ToAnsi(Load(number)); }

// The program module need not be asked, since Load ignores its numbers that base_ lacks.
bool StringTable::Contains(int number) const { return overrides_.count(number) || base_.count(number); }

bool StringTable::LoadLanguageModule(const QString& path, ModuleReadError* failure) {
  auto texts = ReadModule(path, failure);
  if (!texts) return false;
  overrides_ = std::move(*texts);
  return true;
}

void StringTable::ResetLanguage() { overrides_.clear(); }

}  // namespace zplat
