/*
 * Gathers the texts that windows, their menus and the logged boxes show, and finds those still
 * German in an English run. Collector walks widgets and actions and files each text with the path
 * where it was seen; seen_ keeps shared actions from being filed twice. The text set of a German
 * run and the list of an English run then go to Untranslated, which leaves out language-neutral
 * texts and those EnglishModule holds. WithModals lets a handler work on a dialog while the call
 * that opened it is still blocked.
 */
#include "LanguageProbe.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>
#include <cstdlib>

#include "platform/StringTable.h"

namespace langtest {
namespace {

QString NameOf(const QObject* o) {
  const QString n = o->objectName();
  return n.isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : n;
}

// Qt's own form of an action text used as tip: no accelerator, no "...".
QString Stripped(QString s) {
  // Only an ampersand not followed by another is removed: "&Open..." ends as "Open", and "A && B"
  // as "A & B".
  s.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  if (s.endsWith(QLatin1String("..."))) s.chop(3);
  return s.trimmed();
}

bool HasGermanLetters(const QString& s) {
  static const QRegularExpression re(QStringLiteral("[äöüÄÖÜß]"));
  return re.match(s).hasMatch();
}

// Names, numbers, port names and file names read the same in both
// languages: no two lower-case letters in a row, one word with an
// extension ("Vexcom4.dll"), a device path.
bool Neutral(const QString& s) {
  // "OK" and "COM3" have no two lower-case letters in a row and pass by this pattern; "/dev/ttyS0"
  // passes only by the next one, and "Abbrechen" by neither.
  static const QRegularExpression lower(QStringLiteral("[a-zäöüß]{2}"));
  static const QRegularExpression file(
      QStringLiteral("^\"?([\\w+-]+(\\.[\\w+-]+)*\\.[A-Za-z0-9]{1,4}|/\\S+)\"?$"));
  return !lower.match(s).hasMatch() || file.match(s).hasMatch();
}

// Texts the program shows in English in both languages (the history
// markers, "Online", the node explorer's names, the ports' marks) and
// names: products, adapters, units, the tool bar's name.
bool SameInEveryLanguage(const QString& s) {
  static const QSet<QString> names = {
      QStringLiteral("Loading..."), QStringLiteral("Online"), QStringLiteral("Offline"),
      QStringLiteral("Axiscope"), QStringLiteral("Axiscope 4"), QStringLiteral("KESTROWAN Axiscope"),
      QStringLiteral("KESTROWAN Axiscope 4"), QStringLiteral("Brelmak"), QStringLiteral("PEAK - Canpost-Basic"),
      QStringLiteral("rpm"), QStringLiteral("Inc"), QStringLiteral("ActionToolBar1"), QStringLiteral("VEKMode")};
  static const QRegularExpression patterns(
      QStringLiteral("^(Node \\d+|COM\\d+ \\((open|not found)\\)|Scan Interface .*|Init Interface .*|(Min|Max): -?\\d+)$"));
  return names.contains(s) || patterns.match(s).hasMatch();
}

}  // namespace

void Collector::Add(const QString& where, const QString& text) {
  if (text.trimmed().isEmpty()) return;
  texts_.push_back({where, text});
}

QSet<QString> Collector::TextSet() const {
  QSet<QString> s;
  for (const Shown& t : texts_) {
    s.insert(t.text);
    for (const QString& line : t.text.split(QLatin1Char('\n'))) s.insert(line);
  }
  return s;
}

void Collector::Action(QAction* a, const QString& where) {
  // An action can sit in a menu and a tool bar at once; it is filed under the place that reaches
  // it first. Marking it before going into its submenu also ends a loop of menus.
  if (!a || seen_.contains(a)) return;
  seen_.insert(a);
  if (a->isSeparator()) return;
  const QString w = where + QLatin1Char('/') + NameOf(a);
  Add(w + QStringLiteral(":text"), a->text());
  Add(w + QStringLiteral(":iconText"), a->iconText());
  Add(w + QStringLiteral(":toolTip"), a->toolTip());
  Add(w + QStringLiteral(":statusTip"), a->statusTip());
  if (QMenu* m = a->menu()) Widget(m, w);
}

void Collector::Window(QWidget* window, const QString& name) {
  if (!window) return;
  // The marks last for one window only, so probing it again files its texts again; texts_ keeps
  // what earlier calls gathered.
  seen_.clear();
  const QString where = name.isEmpty() ? NameOf(window) : name;
  Add(where + QStringLiteral(":windowTitle"), window->windowTitle());
  Widget(window, where);
  for (QWidget* child : window->findChildren<QWidget*>()) {
    // Windows of their own (dialogs the window owns) are probed alone.
    QWidget* top = child->window();
    // A menu is a top-level window of its own, so it needs this exception to be probed with its
    // owner.
    if (top != window && !qobject_cast<QMenu*>(top)) continue;
    Widget(child, where + QLatin1Char('/') + NameOf(child));
  }
  for (QAction* a : window->findChildren<QAction*>()) Action(a, where);
}

void Collector::Widget(QWidget* w, const QString& where) {
  if (seen_.contains(w)) return;
  seen_.insert(w);
  // The slash ties the match to the start of a name: "list" skips "/listFiles" but not "/myList".
  // Window gives each child the path window/child without the parents between, so skipping a
  // container inside it does not skip the widgets that container holds.
  for (const QString& skip : skipData_)
    if (where.contains(QLatin1Char('/') + skip)) return;
  Add(where + QStringLiteral(":toolTip"), w->toolTip());
  Add(where + QStringLiteral(":statusTip"), w->statusTip());
  // Being in skipItems_ silences the entries of combo boxes, lists and trees; tool tips and tree
  // headers are still filed, and so are table cells.
  const bool items = !skipItems_.contains(w->objectName());
  if (auto* b = qobject_cast<QAbstractButton*>(w)) Add(where + QStringLiteral(":text"), b->text());
  if (auto* l = qobject_cast<QLabel*>(w)) Add(where + QStringLiteral(":text"), l->text());
  if (auto* g = qobject_cast<QGroupBox*>(w)) Add(where + QStringLiteral(":title"), g->title());
  if (auto* m = qobject_cast<QMenu*>(w)) Add(where + QStringLiteral(":title"), m->title());
  if (auto* e = qobject_cast<QLineEdit*>(w)) Add(where + QStringLiteral(":placeholder"), e->placeholderText());
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) Add(where + QStringLiteral(":special"), s->specialValueText());
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    Add(where + QStringLiteral(":suffix"), s->suffix());
    Add(where + QStringLiteral(":prefix"), s->prefix());
  }
  if (auto* c = qobject_cast<QComboBox*>(w); c && items)
    for (int i = 0; i < c->count(); ++i) Add(where + QStringLiteral(":item%1").arg(i), c->itemText(i));
  if (auto* t = qobject_cast<QTabWidget*>(w))
    for (int i = 0; i < t->count(); ++i) {
      Add(where + QStringLiteral(":tab%1").arg(i), t->tabText(i));
      Add(where + QStringLiteral(":tabTip%1").arg(i), t->tabToolTip(i));
    }
  if (auto* t = qobject_cast<QToolBox*>(w))
    for (int i = 0; i < t->count(); ++i) Add(where + QStringLiteral(":page%1").arg(i), t->itemText(i));
  if (auto* l = qobject_cast<QListWidget*>(w); l && items)
    for (int i = 0; i < l->count(); ++i) Add(where + QStringLiteral(":item%1").arg(i), l->item(i)->text());
  if (auto* t = qobject_cast<QTreeWidget*>(w)) {
    if (QTreeWidgetItem* h = t->headerItem())
      for (int c = 0; c < h->columnCount(); ++c) Add(where + QStringLiteral(":header%1").arg(c), h->text(c));
    int n = 0;
    for (QTreeWidgetItemIterator it(t); *it && items; ++it, ++n)
      for (int c = 0; c < (*it)->columnCount(); ++c) {
        Add(where + QStringLiteral(":item%1.%2").arg(n).arg(c), (*it)->text(c));
        Add(where + QStringLiteral(":itemTip%1.%2").arg(n).arg(c), (*it)->toolTip(c));
      }
  }
  if (auto* t = qobject_cast<QTableWidget*>(w)) {
    for (int c = 0; c < t->columnCount(); ++c)
      if (QTableWidgetItem* h = t->horizontalHeaderItem(c)) Add(where + QStringLiteral(":header%1").arg(c), h->text());
    for (int r = 0; r < t->rowCount(); ++r)
      for (int c = 0; c < t->columnCount(); ++c)
        if (QTableWidgetItem* i = t->item(r, c)) Add(where + QStringLiteral(":cell%1.%2").arg(r).arg(c), i->text());
  }
  for (QAction* a : w->actions()) Action(a, where);
}

void Collector::StartBoxes() { boxesFrom_ = zplat::DialogLog().size(); }

void Collector::Boxes() {
  const std::vector<zplat::DialogRecord>& log = zplat::DialogLog();
  // Starts at the mark left by StartBoxes or the last Boxes call, so a box is filed once. The mark
  // is an index, so StartBoxes must be called again after the log has been cleared.
  for (std::size_t i = boxesFrom_; i < log.size(); ++i) {
    const zplat::DialogRequest& r = log[i].request;
    const QString where = QStringLiteral("box%1").arg(i);
    Add(where + QStringLiteral(":title"), r.title);
    Add(where + QStringLiteral(":text"), r.text);
    // A filter alternates names and patterns: "Logs (*.txt)|*.txt" files the name and leaves out
    // the pattern, which has no language.
    for (const QString& f : r.filter.split(QLatin1Char('|')))
      if (!f.startsWith(QLatin1Char('*'))) Add(where + QStringLiteral(":filter"), f);
  }
  boxesFrom_ = log.size();
}

// Needs ZORVAN_SOURCE_DIR and ZORVAN_DIST in the environment. A file that does not load fails the
// test, but the constructor runs on with fewer texts, so Untranslated may then report texts that
// are translated.
EnglishModule::EnglishModule() {
  const QString source = QString::fromLocal8Bit(qgetenv("ZORVAN_SOURCE_DIR"));
  QFile ts(source + QStringLiteral("/app/ui/lang/Zorvan4_en.ts"));
  EXPECT_TRUE(ts.open(QIODevice::ReadOnly)) << ts.fileName().toStdString();
  QDomDocument doc;
  EXPECT_TRUE(doc.setContent(&ts));
  const QDomNodeList translations = doc.elementsByTagName(QStringLiteral("translation"));
  for (int i = 0; i < translations.count(); ++i) {
    const QDomElement e = translations.at(i).toElement();
    // An unfinished entry is not yet a translation, so its text must not excuse what the program
    // shows.
    if (e.attribute(QStringLiteral("type")) == QLatin1String("unfinished")) continue;
    // Both forms are kept, since a tool tip Qt derives from "&Open..." reads "Open".
    for (const QString& t : {e.text(), Stripped(e.text())}) {
      texts_.insert(t);
      for (const QString& line : t.split(QLatin1Char('\n'))) texts_.insert(line);
    }
  }
  zplat::StringTable numbered;
  EXPECT_TRUE(numbered.LoadLanguageModule(QString::fromLocal8Bit(qgetenv("ZORVAN_DIST")) + QStringLiteral("/Zorvan4.EN")));
  for (int n = 0; n < 65536; ++n)
    if (numbered.HasLanguageModule() && numbered.Contains(n))
      for (const QString& line : numbered.Load(n).split(QLatin1Char('\n'))) texts_.insert(line);
}

bool EnglishModule::Holds(const QString& text) const { return texts_.contains(text); }

QStringList Untranslated(const std::vector<Shown>& english, const QSet<QString>& german, const EnglishModule& module) {
  QStringList out;
  QSet<QString> reported;
  auto untranslated = [&](const QString& t) {
    // The module outweighs the German set: a word spelled alike in both languages, such as "Name",
    // is in that set too but passes once the module holds it.
    if (t.trimmed().isEmpty() || Neutral(t) || SameInEveryLanguage(t) || module.Holds(t)) return false;
    return german.contains(t) || HasGermanLetters(t);
  };
  for (const Shown& s : english) {
    // A text, or one of its lines, as the German run showed it.
    bool found = untranslated(s.text);
    // If "Saved" stands above "Abbrechen" in one message, the German run may not know the whole
    // text but does know its second line, so the message is reported. A text the module holds
    // whole is not split.
    if (!found && !module.Holds(s.text))
      for (const QString& line : s.text.split(QLatin1Char('\n'))) found = found || untranslated(line);
    if (!found) continue;
    const QString line = s.where + QStringLiteral(": \"") + s.text + QLatin1Char('"');
    if (!reported.contains(line)) out << line;
    reported.insert(line);
  }
  return out;
}

// The timer fires only while an event loop runs, so trigger must open its dialog with a loop of
// its own, as exec() does, and return once it closes. handle must see to it that the dialog
// closes; one left open past deadlineMs is failed by name and closed.
void WithModals(const std::function<void()>& trigger, const std::function<void(QWidget*)>& handle, int deadlineMs) {
  QSet<QWidget*> handled;
  QHash<QWidget*, qint64> firstSeen;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QPointer<QWidget> w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (!handled.contains(w)) {
      handled.insert(w);
      // Set once, so time spent beneath a nested dialog counts towards deadlineMs.
      firstSeen[w] = clock.elapsed();
      // On a timer of its own, so a handler that opens the next dialog
      // does not stop this one from looking.
      QTimer::singleShot(0, &poll, [w, &handle] {
        if (w) handle(w);
      });
      return;
    }
    if (clock.elapsed() - firstSeen[w] > deadlineMs) {
      ADD_FAILURE() << "the dialog " << NameOf(w).toStdString() << " (" << w->windowTitle().toStdString()
                    << ") stays open";
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      else w->close();
      // Restarted so that a dialog refusing to close is failed and closed again after another
      // deadlineMs, not on each 10 ms tick.
      firstSeen[w] = clock.elapsed();
    }
  });
  poll.start();
  trigger();
  poll.stop();
  EXPECT_FALSE(handled.isEmpty()) << "no dialog came up";
}

}  // namespace langtest
