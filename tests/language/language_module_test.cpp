// The English language module against the tree: every numbered string of
// the program's string tables (the main program's and those of the trace
// and tuning packages it loads) and every translatable window text of the
// sources (the texts lupdate finds in tr(), translate(), the translate
// helpers and the forms' .ui files) has its English entry, with the same
// placeholders.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <functional>

#include "Strings.h"
#include "TraceText.h"
#include "core/MainStrings.h"
#include "platform/StringTable.h"

namespace {

QString Dist() { return QString::fromLocal8Bit(qgetenv("ZORVAN_DIST")); }
QString Source() { return QString::fromLocal8Bit(qgetenv("ZORVAN_SOURCE_DIR")); }

// %1 ... %9, %s, %d in the order they stand, for comparing a text with its
// translation (positional ones as a set: a translation may reorder them).
QStringList Placeholders(const QString& text) {
  static const QRegularExpression re(QStringLiteral("%[1-9sd]"));
  QStringList out;
  for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured();
  out.sort();
  return out;
}

// ---- numbered strings -----------------------------------------------------

struct Table {
  const char* owner;
  int first, last;
  std::function<QString(int)> german;
};

TEST(LanguageModule, EveryNumberedStringOfEveryTableHasItsEnglishText) {
  zplat::ResetProgramLanguage();
  zplat::StringTable english;
  ASSERT_TRUE(english.LoadLanguageModule(Dist() + "/Zorvan4.EN"));
  const Table tables[] = {
      {"Zorvan4", 0, 9999, [](int n) { return zcore::MainStrings().Load(n); }},
      {"Scopelane", 10000, 11999, [](int n) { return scopelane::Str(n); }},
      {"Gainpilot", 12000, 13999, [](int n) { return gainpilot::String(n); }},
  };
  int numbers = 0;
  for (const Table& t : tables)
    for (int n = t.first; n <= t.last; ++n) {
      const QString german = t.german(n);
      if (german.isEmpty()) continue;
      ++numbers;
      EXPECT_TRUE(english.Contains(n)) << t.owner << " string " << n << " \"" << german.toStdString() << "\"";
      if (!english.Contains(n)) continue;
      EXPECT_EQ(Placeholders(english.Load(n)), Placeholders(german)) << t.owner << " string " << n;
    }
  EXPECT_GT(numbers, 120);
}

// ---- window texts ------------------------------------------------------------

struct Message {
  QString context, source, comment;
};

// The sources to scan, copied with every call of a translate helper
// (a function or lambda that hands its text to translate() with a fixed
// context, e.g. U("...")) written out as that translate() call, so that
// lupdate sees its context.
void CopyForScan(const QString& from, const QString& to) {
  static const QRegularExpression helper(
      QStringLiteral("\\b(\\w+)\\s*(?:=\\s*\\[[^\\]]*\\]\\s*)?\\(\\s*const char\\s*\\*\\s*(\\w+)\\s*\\)\\s*(?:const\\s*)?\\{"
                     "[^{}]*?QCoreApplication::translate\\(\\s*\"([^\"]+)\"\\s*,\\s*\\2\\s*\\)"),
      QRegularExpression::DotMatchesEverythingOption);
  QDirIterator it(from, {"*.cpp", "*.h", "*.ui"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
    QString text = QString::fromUtf8(in.readAll());
    if (!path.endsWith(".ui")) {
      for (auto m = helper.globalMatch(text); m.hasNext();) {
        const auto h = m.next();
        const QRegularExpression call(QStringLiteral("(?<![\\w.:>])%1\\(\\s*\"").arg(h.captured(1)));
        text.replace(call, QStringLiteral("QCoreApplication::translate(\"%1\", \"").arg(h.captured(3)));
      }
    }
    const QString target = to + "/" + QDir(from).relativeFilePath(path);
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
  }
}

std::vector<Message> TranslatableTexts(QString* warnings) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  // The program and what it loads: its own code, the controller-type
  // plug-ins, the trace and tuning packages and the platform layer. The
  // interface modules' dialogs are English only; the updater is a program
  // of its own without a language module.
  for (const char* part : {"app", "neighbours/controller", "packages", "platform"})
    CopyForScan(Source() + "/" + part, dir.path() + "/" + part);
  const QString ts = dir.path() + "/all.ts";
  QProcess lupdate;
  lupdate.setProcessChannelMode(QProcess::SeparateChannels);
  lupdate.start(QStringLiteral(LUPDATE_PATH), {"-locations", "none", "-no-obsolete", "-source-language", "de",
                                              "-target-language", "en", dir.path(), "-ts", ts});
  EXPECT_TRUE(lupdate.waitForFinished(120000));
  EXPECT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
  *warnings = QString::fromUtf8(lupdate.readAllStandardError());
  std::vector<Message> out;
  QFile f(ts);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(&f));
  const QDomNodeList contexts = doc.elementsByTagName("context");
  for (int i = 0; i < contexts.count(); ++i) {
    const QDomElement c = contexts.at(i).toElement();
    const QString name = c.firstChildElement("name").text();
    for (QDomElement m = c.firstChildElement("message"); !m.isNull(); m = m.nextSiblingElement("message"))
      out.push_back({name, m.firstChildElement("source").text(), m.firstChildElement("comment").text()});
  }
  return out;
}

TEST(LanguageModule, EveryTranslatableWindowTextHasItsEnglishText) {
  QTranslator english;
  ASSERT_TRUE(english.load(Dist() + "/Zorvan4.EN.qm"));
  QString warnings;
  const std::vector<Message> texts = TranslatableTexts(&warnings);
  // A tr() that lupdate cannot place in a class is a text no module holds.
  for (const QString& line : warnings.split('\n'))
    EXPECT_FALSE(line.contains("without context") || line.contains("unknown namespace/class")) << line.toStdString();
  ASSERT_GT(texts.size(), 300u);
  QStringList missing, placeholders;
  for (const Message& m : texts) {
    const QString t = english.translate(m.context.toUtf8().constData(), m.source.toUtf8().constData(),
                                        m.comment.isEmpty() ? nullptr : m.comment.toUtf8().constData());
    if (t.isEmpty()) missing << m.context + ": \"" + m.source + "\"";
    else if (Placeholders(t) != Placeholders(m.source)) placeholders << m.context + ": \"" + m.source + "\" -> \"" + t + "\"";
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.size() << " window texts without an English entry:\n"
                                 << missing.join("\n").toStdString();
  EXPECT_TRUE(placeholders.isEmpty()) << "translations with other placeholders:\n" << placeholders.join("\n").toStdString();
}

}  // namespace
