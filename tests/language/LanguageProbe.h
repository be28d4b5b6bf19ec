#pragma once
// What a person reads in the program's windows, collected the same way in
// German and in English, and the judgement which English-mode texts stayed
// German: a text is untranslated when the German run showed it too (or it
// has German letters), the English module does not give it as a
// translation, and it is no language-neutral name or number.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "TestEnv.h"
#include "platform/Dialogs.h"

class QAction;
class QObject;
class QWidget;

namespace langtest {

struct Shown {
  QString where;  // window / widget / what, e.g. "TMainForm/FileNew1:statusTip"
  QString text;
};

class Collector {
 public:
  // Every text of the window and its children (hidden ones too: a hidden
  // page or panel shows up later): titles, captions, items, headers,
  // tips, status tips, and the actions of menus and tool bars.
  void Window(QWidget* window, const QString& name = QString());
  void Action(QAction* action, const QString& where);
  // Message boxes and file dialogs logged since the last call (or since
  // StartBoxes): titles, texts, filters.
  void StartBoxes();
  void Boxes();
  // Widgets whose texts are data (file names, versions, device answers).
  void SkipData(const QString& objectName) { skipData_ << objectName; }
  // Lists whose items are data (device answers, the controller list's
  // names); their tips are still read.
  void SkipItems(const QString& objectName) { skipItems_ << objectName; }

  const std::vector<Shown>& Texts() const { return texts_; }
  QSet<QString> TextSet() const;

 private:
  void Add(const QString& where, const QString& text);
  void Widget(QWidget* w, const QString& where);
  std::vector<Shown> texts_;
  QSet<const QObject*> seen_;
  QSet<QString> skipData_, skipItems_;
  std::size_t boxesFrom_ = 0;
};

// The texts the English module gives: every translation of its window
// texts and every numbered string.
class EnglishModule {
 public:
  EnglishModule();
  bool Holds(const QString& text) const;
  int Size() const { return static_cast<int>(texts_.size()); }

 private:
  QSet<QString> texts_;
};

// The English-mode texts that have no English translation, one line each
// ("where: text").
QStringList Untranslated(const std::vector<Shown>& english, const QSet<QString>& german,
                         const EnglishModule& module);

// Runs `trigger` (which opens a modal dialog and returns when it is gone);
// every modal window that comes up meanwhile is handed to `handle` until
// that closes it. A dialog still open after the deadline fails the test by
// its name and is closed; no dialog at all fails it too.
void WithModals(const std::function<void()>& trigger, const std::function<void(QWidget*)>& handle,
                int deadlineMs = ztest::kWaitMs);

}  // namespace langtest
