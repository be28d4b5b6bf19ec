// Modal boxes: answered by a test responder, by the scripted answers of
// ZORVAN_DIALOG_LOG / ZORVAN_DIALOG_ANSWERS, or by a person, in that order.
// Every box is kept in the in-memory log whoever answered it.
#include "platform/Dialogs.h"
#include "platform/Operation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zplat {
namespace {

// Shared by every box in the process, so calls from several threads meet here. Show copies the
// responder out under the mutex and lets go before the box is answered: std::mutex is not
// recursive, and code that runs while a box is open may come back for the title or for another
// box.
struct DialogState {
  std::mutex mutex;
  // Tells a title set to an empty text apart from one that was never set; ApplicationTitle falls
  // back to the application's name only in the second case.
  bool titleSet = false;
  QString title;
  DialogResponder responder;
  std::vector<DialogRecord> log;
  // Scripted answers: the list as last read and how far it is used up.
  QString answersSeen;
  int answersUsed = 0;
};

DialogState& D() {
  static DialogState* d = new DialogState;  // outlives static destructors that still show boxes
  return *d;
}

// The order counts: DefaultOf takes the first entry when the request names no usable default. A
// value outside the enum ends up as a plain OK box.
std::vector<int> ButtonsOf(MsgButtons set) {
  switch (set) {
    case MsgButtons::OK: return {IDOK};
    case MsgButtons::OKCancel: return {IDOK, IDCANCEL};
    case MsgButtons::AbortRetryIgnore: return {IDABORT, IDRETRY, IDIGNORE};
    case MsgButtons::YesNoCancel: return {IDYES, IDNO, IDCANCEL};
    case MsgButtons::YesNo: return {IDYES, IDNO};
    case MsgButtons::RetryCancel: return {IDRETRY, IDCANCEL};
  }
  return {IDOK};
}

bool InSet(MsgButtons set, int id) {
  for (int b : ButtonsOf(set))
    if (b == id) return true;
  return false;
}

// The default button is given as its ID; 0 or an ID outside the set means
// the set's first button.
int DefaultOf(const DialogRequest& req) {
  // With YesNo, a default of IDNO stays IDNO, while IDCANCEL is not in the set and gives IDYES.
  return InSet(req.buttons, req.defaultButton) ? req.defaultButton : ButtonsOf(req.buttons).front();
}

QString KindName(DialogKind k) {
  switch (k) {
    case DialogKind::Message: return QStringLiteral("Message");
    case DialogKind::OpenFile: return QStringLiteral("OpenFile");
    case DialogKind::SaveFile: return QStringLiteral("SaveFile");
    case DialogKind::Input: return QStringLiteral("Input");
    case DialogKind::Print: return QStringLiteral("Print");
  }
  return QString();
}

QString IconName(MsgIcon i) {
  switch (i) {
    case MsgIcon::None: return QStringLiteral("None");
    case MsgIcon::Error: return QStringLiteral("Error");
    case MsgIcon::Warning: return QStringLiteral("Warning");
    case MsgIcon::Information: return QStringLiteral("Information");
    case MsgIcon::Question: return QStringLiteral("Question");
  }
  return QString();
}

QString ButtonsName(MsgButtons b) {
  switch (b) {
    case MsgButtons::OK: return QStringLiteral("OK");
    case MsgButtons::OKCancel: return QStringLiteral("OKCancel");
    case MsgButtons::AbortRetryIgnore: return QStringLiteral("AbortRetryIgnore");
    case MsgButtons::YesNoCancel: return QStringLiteral("YesNoCancel");
    case MsgButtons::YesNo: return QStringLiteral("YesNo");
    case MsgButtons::RetryCancel: return QStringLiteral("RetryCancel");
  }
  return QString();
}

// One log line per box: line breaks and tabs escaped, backslashes left as
// they are so stored paths stay readable.
QString Escape(QString s) {
  // The pair must go first: replaced one by one, the "\r" and "\n" of a single Windows line break
  // would come out as two breaks in the log.
  s.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  s.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
  return s;
}

// Fields are separated by tabs, which is why each free text goes through Escape: a raw tab in a
// title would shift the fields after it. Kind and title lead; what follows depends on the kind.
QString LogLine(const DialogRecord& rec) {
  const DialogRequest& r = rec.request;
  QStringList f;
  f << "kind=" + KindName(r.kind) << "title=" + Escape(r.title);
  if (r.kind == DialogKind::Message) {
    f << "icon=" + IconName(r.icon) << "buttons=" + ButtonsName(r.buttons) << "text=" + Escape(r.text)
      << "answer=" + ButtonName(rec.result);
  } else if (r.kind == DialogKind::Input) {
    f << "text=" + Escape(r.text) << "value=" + Escape(r.fileName) << "answer=" + Escape(rec.answer);
  } else {
    f << "filter=" + Escape(r.filter) << "directory=" + Escape(r.directory) << "file=" + Escape(r.fileName)
      << "answer=" + Escape(rec.answer);
    // Written only when the request sets them, so lines of plain file boxes do not carry the two
    // extra fields.
    if (r.filterIndex > 0) f << "filterindex=" + QString::number(r.filterIndex);
    if (!r.defaultExt.isEmpty()) f << "ext=" + Escape(r.defaultExt);
  }
  return f.join(QLatin1Char('\t'));
}

// The next scripted answer, if one is left. The list is read at every box,
// and a changed list starts again from its first entry.
std::optional<QString> NextScriptedAnswer() {
  // Entries are separated by "|" and used up one per box, whatever its kind. "Yes||No" answers
  // three boxes with "Yes", an empty text and "No"; the fourth gets nothing and falls back to its
  // default.
  const char* env = std::getenv("ZORVAN_DIALOG_ANSWERS");
  QString list = env ? QString::fromUtf8(env) : QString();
  DialogState& d = D();
  std::lock_guard<std::mutex> lock(d.mutex);
  // The comparison is by content, so setting the same list again does not rewind it.
  if (list != d.answersSeen) {
    d.answersSeen = list;
    d.answersUsed = 0;
  }
  // Needed before the split: splitting an empty text gives one empty entry, which would count as
  // an answer and cancel an input box instead of accepting its proposed text.
  if (list.isEmpty()) return std::nullopt;
  QStringList entries = list.split(QLatin1Char('|'));
  if (d.answersUsed >= entries.size()) return std::nullopt;
  return entries.at(d.answersUsed++);
}

DialogRecord AnswerScripted(const DialogRequest& req, const QString& logFile) {
  DialogRecord rec;
  rec.request = req;
  std::optional<QString> a = NextScriptedAnswer();
  if (req.kind == DialogKind::Message) {
    // A missing entry, an unknown name and a button the box does not have all lead to the default.
    // "Cancel" for a YesNo box whose default is IDNO gives IDNO.
    int id = a ? ButtonFromName(*a) : 0;
    rec.result = InSet(req.buttons, id) ? id : DefaultOf(req);
  } else if (a) {
    rec.answer = *a;  // empty = cancel
  } else if (req.kind == DialogKind::Input) {
    // The default button of an input box is OK: it gives the proposed text.
    rec.answer = req.fileName;
    // Marks the box as confirmed, so that Show does not take an empty proposed text for a cancel.
    rec.result = IDOK;
  }
  QFile f(logFile);
  // Lines are appended, so successive boxes add up in one file. If the file cannot be opened, the
  // line is dropped and the answer still counts.
  if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    f.write(LogLine(rec).toUtf8());
    f.write("\n");
  }
  return rec;
}

QMessageBox::StandardButton StandardOf(int id) {
  switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

QMessageBox::Icon QtIcon(MsgIcon i) {
  switch (i) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Directory "/data" with name "a.txt" gives "/data/a.txt"; an absolute name makes the directory
// irrelevant, and without a name the dialog just starts in the directory.
QString InitialPath(const DialogRequest& req) {
  if (req.fileName.isEmpty()) return req.directory;
  if (req.directory.isEmpty() || QDir::isAbsolutePath(req.fileName)) return req.fileName;
  return QDir(req.directory).filePath(req.fileName);
}

// A person answers. cancelled tells an empty input apart from a cancel.
DialogRecord AnswerInteractive(const DialogRequest& req, QWidget* parent, bool* cancelled) {
  DialogRecord rec;
  rec.request = req;
  *cancelled = true;
  // This also covers a missing application object, since qobject_cast of null gives null; the
  // thread test below relies on there being one. Kinds other than Message leave here as cancelled.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No widgets possible: nobody can answer.
    if (req.kind == DialogKind::Message) rec.result = DefaultOf(req);
    return rec;
  }
  // Captures by reference, which holds because both ways of running it below finish before this
  // function returns. A plain queued call would leave it with dangling references.
  auto show = [&]() {
    QWidget* p = parent ? parent : QApplication::activeWindow();
    switch (req.kind) {
      case DialogKind::Message: {
        QMessageBox box(p);
        // Qt names a window without a title after the program.
        box.setWindowTitle(req.title.isEmpty() ? QStringLiteral(" ") : req.title);
        // Without this Qt guesses the format, and a text with something like markup in it would be
        // shown as rich text instead of as written.
        box.setTextFormat(Qt::PlainText);
        box.setText(req.text);
        box.setIcon(QtIcon(req.icon));
        // clickedButton() returns a pointer, so the ID is remembered for each button as it is
        // added.
        std::map<QAbstractButton*, int> ids;
        for (int id : ButtonsOf(req.buttons)) ids[box.addButton(StandardOf(id))] = id;
        // Must follow the addButton calls, because Qt looks the default up among the buttons the
        // box already has.
        box.setDefaultButton(StandardOf(DefaultOf(req)));
        // Escape and the window's close button answer Cancel where there is one, or the sole
        // button of a one-button box. For the other sets the choice is left to Qt.
        if (InSet(req.buttons, IDCANCEL))
          box.setEscapeButton(QMessageBox::Cancel);
        else if (ButtonsOf(req.buttons).size() == 1)
          box.setEscapeButton(StandardOf(ButtonsOf(req.buttons).front()));
        box.exec();
        auto it = ids.find(box.clickedButton());
        // If the box ended without a button being clicked, the answer is Cancel where the set has
        // it, otherwise the default.
        rec.result = it != ids.end() ? it->second : (InSet(req.buttons, IDCANCEL) ? IDCANCEL : DefaultOf(req));
        *cancelled = false;
        break;
      }
      case DialogKind::SaveFile:
        // Qt's static save function cannot preset a default suffix, so a request with any of these
        // options gets a dialog object of its own. The others fall through to the static call.
        if (req.filterIndex > 0 || !req.defaultExt.isEmpty() || req.overwritePrompt) {
          QFileDialog dlg(p, req.title, InitialPath(req));
          dlg.setAcceptMode(QFileDialog::AcceptSave);
          const QStringList filters = ToQtFilter(req.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
          dlg.setNameFilters(filters);
          // filterIndex counts from 1 over the converted filters: with "Text|*.txt|All|*.*", 2
          // selects "All (*.*)". 0 or a number past the end keeps Qt's own choice.
          if (req.filterIndex >= 1 && req.filterIndex <= filters.size()) dlg.selectNameFilter(filters[req.filterIndex - 1]);
          // The dialog appends the extension before it asks about
          // overwriting, so the question names the file that is written.
          dlg.setDefaultSuffix(req.defaultExt);
          dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.overwritePrompt);
          if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) rec.answer = dlg.selectedFiles().front();
          *cancelled = rec.answer.isEmpty();
          break;
        }
        [[fallthrough]];
      case DialogKind::OpenFile: {
        QString name = req.kind == DialogKind::OpenFile
                           ? QFileDialog::getOpenFileName(p, req.title, InitialPath(req), ToQtFilter(req.filter))
                           : QFileDialog::getSaveFileName(p, req.title, InitialPath(req), ToQtFilter(req.filter));
        rec.answer = name;
        *cancelled = name.isEmpty();
        break;
      }
      case DialogKind::Input: {
        bool ok = false;
        QString text = QInputDialog::getText(p, req.title, req.text, QLineEdit::Normal, req.fileName, &ok);
        if (ok) rec.answer = text;
        *cancelled = !ok;
        break;
      }
      case DialogKind::Print: {
        std::optional<QString> answer = req.show ? req.show(p) : std::nullopt;
        // In the log an empty answer would look like a cancel, so a confirmed dialog that returns
        // an empty text is recorded as "OK". Without a show function the box counts as cancelled.
        if (answer) rec.answer = answer->isEmpty() ? QStringLiteral("OK") : *answer;
        *cancelled = !answer;
        break;
      }
    }
  };
  // Widgets belong to the application's thread. A blocking queued call from that same thread would
  // wait for itself forever, hence the direct call; from another thread the caller waits until
  // that thread's event loop has run the box.
  if (QThread::currentThread() == QCoreApplication::instance()->thread())
    show();
  else
    QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::BlockingQueuedConnection);
  return rec;
}

// Every box passes through here: fill in the title, pick who answers, work out whether it was
// cancelled, record it. For Message boxes *cancelled is not touched, as their outcome is the
// button ID alone.
DialogRecord Show(DialogRequest req, QWidget* parent, bool* cancelled, bool keepEmptyTitle = false) {
  if (req.title.isEmpty() && !keepEmptyTitle) req.title = ApplicationTitle();
  DialogResponder responder;
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    responder = D().responder;
  }
  DialogRecord rec;
  bool interactiveCancel = false;
  bool interactive = false;
  // A box waits for its answer while events go on: it counts as an
  // operation, so nothing from outside runs inside it.
  std::optional<OperationScope> waiting;
  // The optional lets the mark be set conditionally and still last until this function returns.
  // Responder and scripted answers run under it too.
  if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
    waiting.emplace();
  if (responder) {
    try {
      rec = responder(req);
    } catch (...) {
      rec = DialogRecord();  // a failing responder answers like nobody: default / cancel
    }
    // The responder may return a record without the request; the log needs the one that was really
    // asked.
    rec.request = req;
    if (req.kind == DialogKind::Message && rec.result == 0) rec.result = DefaultOf(req);
  } else if (const char* log = std::getenv("ZORVAN_DIALOG_LOG"); log && *log) {
    rec = AnswerScripted(req, QString::fromLocal8Bit(log));
  } else {
    interactive = true;
    rec = AnswerInteractive(req, parent, &interactiveCancel);
  }
  // Without a person, an empty answer means cancel, except for an input box with IDOK. A proposed
  // empty text with no script entry left is therefore accepted, while an empty script entry
  // cancels.
  if (req.kind != DialogKind::Message)
    *cancelled = interactive ? interactiveCancel
                             : !(req.kind == DialogKind::Input && rec.result == IDOK) && rec.answer.isEmpty();
  // Locked only after the answer is there. A box shown while this one was open is therefore logged
  // before it.
  std::lock_guard<std::mutex> lock(D().mutex);
  D().log.push_back(rec);
  // The log outlives the code that showed the box: a package unloaded
  // since would leave its function behind to be destroyed.
  D().log.back().request.show = nullptr;
  return rec;
}

QString FileDialog(DialogKind kind, const QString& title, const QString& filter, const QString& directory,
                   const QString& fileName, QWidget* parent) {
  DialogRequest req;
  req.kind = kind;
  req.title = title;
  req.filter = filter;
  req.directory = directory;
  req.fileName = fileName;
  bool cancelled = true;
  DialogRecord rec = Show(req, parent, &cancelled);
  return cancelled ? QString() : rec.answer;
}

}  // namespace

void SetApplicationTitle(const QString& title) {
  std::lock_guard<std::mutex> lock(D().mutex);
  D().title = title;
  D().titleSet = true;
}

// Takes the state's mutex, so it must not be called by code that already holds it.
QString ApplicationTitle() {
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    if (D().titleSet) return D().title;
  }
  return QCoreApplication::applicationName();
}

namespace {
int ShowMessage(const QString& text, MsgIcon icon, MsgButtons buttons, const QString& title, int defaultButton,
                QWidget* parent, bool keepEmptyTitle) {
  DialogRequest req;
  req.kind = DialogKind::Message;
  req.title = title;
  req.text = text;
  req.icon = icon;
  req.buttons = buttons;
  req.defaultButton = defaultButton;
  bool cancelled = false;
  return Show(req, parent, &cancelled, keepEmptyTitle).result;
}
}  // namespace

int MessageBox(const QString& text, MsgIcon icon, MsgButtons buttons, const QString& title, int defaultButton,
               QWidget* parent) {
  return ShowMessage(text, icon, buttons, title, defaultButton, parent, false);
}

int UntitledMessageBox(const QString& text, MsgIcon icon, MsgButtons buttons, int defaultButton, QWidget* parent) {
  // The final true keeps the title empty through Show; MessageBox with an empty title gets the
  // application's title instead.
  return ShowMessage(text, icon, buttons, QString(), defaultButton, parent, true);
}

QString GetOpenFileName(const QString& title, const QString& filter, const QString& directory,
                        const QString& fileName, QWidget* parent) {
  return FileDialog(DialogKind::OpenFile, title, filter, directory, fileName, parent);
}

QString GetSaveFileName(const QString& title, const QString& filter, const QString& directory,
                        const QString& fileName, QWidget* parent) {
  return FileDialog(DialogKind::SaveFile, title, filter, directory, fileName, parent);
}

QString OverwriteQuestion(const QString& path) {
  // The German text is also the key under which Qt looks up translations, so rewording it here
  // loses them until the translation files follow.
  return QCoreApplication::translate("Dialogs", "%1 ist bereits vorhanden.\nMöchten Sie die Datei ersetzen?").arg(path);
}

QString WithDefaultExtension(const QString& path, const QString& ext) {
  // ext comes without a dot: "report" with "txt" gives "report.txt". Any existing suffix counts,
  // so "report.bak" and "v1.2" stay as they are.
  if (path.isEmpty() || ext.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + QLatin1Char('.') + ext;
}

QString GetSaveFileName(const SaveFileOptions& o, QWidget* parent) {
  DialogRequest req;
  req.kind = DialogKind::SaveFile;
  req.title = o.title;
  req.filter = o.filter;
  req.directory = o.directory;
  req.fileName = o.fileName;
  req.filterIndex = o.filterIndex;
  req.defaultExt = o.defaultExt;
  req.overwritePrompt = o.overwritePrompt;
  // Mirrors the choice Show makes between its three sources. It must stay in step with it, or the
  // overwrite question would be asked twice or not at all.
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(D().mutex);
    scripted = static_cast<bool>(D().responder);
  }
  if (const char* log = std::getenv("ZORVAN_DIALOG_LOG"); log && *log) scripted = true;
  // A person's dialog asks itself; scripted answers get the question here.
  // "No" returns to the dialog; the bound ends answers that never change.
  for (int round = 0; round < 32; ++round) {
    bool cancelled = true;
    // With the answers "a.txt|No|b.txt" and an existing a.txt, the first round takes "a.txt" and
    // its question takes "No"; the second round returns "b.txt" if that file is new.
    const DialogRecord rec = Show(req, parent, &cancelled);
    if (cancelled) return QString();
    // Scripted names never went through a Qt dialog, so the extension is added here, before the
    // existence test, which must look at the name that will be written.
    const QString name = WithDefaultExtension(rec.answer, o.defaultExt);
    if (!scripted || !o.overwritePrompt || !QFileInfo::exists(name)) return name;
    // IDNO is the default, so a script that has run out never confirms overwriting: the question
    // gets No, and the next round finds no answer and cancels.
    if (MessageBox(OverwriteQuestion(name), MsgIcon::Warning, MsgButtons::YesNo, req.title.isEmpty() ? QString() : req.title,
                   IDNO, parent) == IDYES)
      return name;
  }
  // After 32 refusals the caller sees the same empty text as for a cancel.
  return QString();
}

std::optional<QString> InputQuery(const QString& title, const QString& prompt, const QString& value,
                                  QWidget* parent) {
  DialogRequest req;
  req.kind = DialogKind::Input;
  req.title = title;
  req.text = prompt;
  req.fileName = value;
  bool cancelled = true;
  DialogRecord rec = Show(req, parent, &cancelled);
  // An empty text that was confirmed comes back as an empty string, a cancel as nullopt; callers
  // can tell them apart.
  if (cancelled) return std::nullopt;
  return rec.answer;
}

std::optional<QString> CallerDialog(DialogKind kind, const QString& title,
                                    std::function<std::optional<QString>(QWidget*)> show, QWidget* parent) {
  DialogRequest req;
  req.kind = kind;
  req.title = title;
  // Called only when a person answers and the kind is Print, on the application's thread. A
  // responder or a script answers in its place without running it.
  req.show = std::move(show);
  bool cancelled = true;
  DialogRecord rec = Show(req, parent, &cancelled);
  if (cancelled) return std::nullopt;
  return rec.answer;
}

void SetDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> lock(D().mutex);
  // An empty responder hands the following boxes back to the script or a person. A box already
  // being answered keeps the copy it took.
  D().responder = std::move(responder);
}

const std::vector<DialogRecord>& DialogLog() { return D().log; }

void ClearDialogLog() {
  std::lock_guard<std::mutex> lock(D().mutex);
  D().log.clear();
}

int ButtonFromName(const QString& name) {
  static const std::pair<const char*, int> names[] = {{"OK", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT},
                                                      {"Retry", IDRETRY},   {"Ignore", IDIGNORE}, {"Yes", IDYES},
                                                      {"No", IDNO}};
  // " yes " gives IDYES. The result 0 for an unknown name makes the callers here fall back to the
  // default button.
  QString n = name.trimmed();
  for (const auto& [text, id] : names)
    if (n.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) return id;
  return 0;
}

// The names match the table in ButtonFromName, so an answer read from the log can be used as a
// script entry. Change both together.
QString ButtonName(int id) {
  switch (id) {
    case IDOK: return QStringLiteral("OK");
    case IDCANCEL: return QStringLiteral("Cancel");
    case IDABORT: return QStringLiteral("Abort");
    case IDRETRY: return QStringLiteral("Retry");
    case IDIGNORE: return QStringLiteral("Ignore");
    case IDYES: return QStringLiteral("Yes");
    case IDNO: return QStringLiteral("No");
  }
  return QString();
}

QString ToQtFilter(const QString& filter) {
  // Texts without "|" or already holding ";;" are taken to be in Qt's form and pass unchanged.
  // "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)".
  if (!filter.contains(QLatin1Char('|')) || filter.contains(QLatin1String(";;"))) return filter;
  static const QRegularExpression kTrailingGroup(QStringLiteral("\\(([^()]*)\\)\\s*$"));
  static const QRegularExpression kPatternSep(QStringLiteral("[;\\s]+"));
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Descriptions sit at even positions, their patterns right after. A closing "|" leaves one empty
  // part at the end, which is dropped.
  for (int i = 0; i < parts.size(); i += 2) {
    QString desc = parts.at(i).trimmed();
    if (i + 1 >= parts.size()) {
      // A description without patterns: keep it as Qt would read it.
      if (!desc.isEmpty()) out << desc;
      break;
    }
    QStringList patterns = parts.at(i + 1).split(kPatternSep, Qt::SkipEmptyParts);
    if (patterns.isEmpty()) {
      if (!desc.isEmpty()) out << desc;
      continue;
    }
    QString qtPatterns = patterns.join(QLatin1Char(' '));
    if (desc.isEmpty()) {
      out << qtPatterns;
      continue;
    }
    // Qt takes the patterns from a group in parentheses at the end; reuse
    // the description's own group when it names the same patterns.
    QRegularExpressionMatch m = kTrailingGroup.match(desc);
    if (m.hasMatch()) {
      QStringList shown = m.captured(1).split(kPatternSep, Qt::SkipEmptyParts);
      // "Text (*.txt;*.log)|*.txt;*.log" becomes "Text (*.txt *.log)" instead of showing the
      // patterns twice. The lists must agree in order too; "Logs (all)|*.log" keeps its group and
      // gives "Logs (all) (*.log)".
      if (shown == patterns) {
        out << desc.left(m.capturedStart(0)) + QLatin1Char('(') + qtPatterns + QLatin1Char(')');
        continue;
      }
    }
    out << desc + QStringLiteral(" (") + qtPatterns + QLatin1Char(')');
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace zplat
