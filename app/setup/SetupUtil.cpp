/*
 * Translates between stored plug-in paths and the entries the set-up dialogs show, and turns port
 * diagnoses and typed text into plain values. FillCheckList has to run before CheckStoredEntries
 * ticks the stored parts, and CheckedComma reads the ticks back; both need the same prefix for the
 * paths to match. The functions keep no state of their own.
 */
#include "setup/SetupUtil.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <QListWidget>
#include <cstdlib>

#include "platform/Codec1252.h"
#include "platform/Paths.h"
#include "shared/CommaText.h"

namespace zsetup {

namespace {
// Both sides are decoded before comparing, so ignoring case also works for letters outside ASCII,
// such as Ä and ä.
bool SameStored(const std::string& a, const std::string& b) {
  return zplat::FromAnsi(a).compare(zplat::FromAnsi(b), Qt::CaseInsensitive) == 0;
}
}  // namespace

QStringList ListPlugins(const std::string& base, const std::string& storedFolder) {
  const QString dir = QString::fromLocal8Bit(zplat::ResolveStoredPath(base, storedFolder).c_str());
  QStringList names;
  // Cuts the three characters of ".so", so "Vexcom4.so" is listed as "Vexcom4.dll".
  for (const QString& f : QDir(dir).entryList({QStringLiteral("*.so")}, QDir::Files))
    names << f.left(f.size() - 3) + QStringLiteral(".dll");
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

bool PluginExists(const std::string& base, const std::string& stored) {
  return QFileInfo::exists(QString::fromLocal8Bit(zplat::ResolveStoredPath(base, stored).c_str()));
}

void FillCheckList(QListWidget* list, const QStringList& items) {
  list->clear();
  for (const QString& s : items) {
    auto* item = new QListWidgetItem(s, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

int FindStoredEntry(const QComboBox* combo, const std::string& prefix, const std::string& path) {
  for (int i = 0; i < combo->count(); ++i)
    if (SameStored(prefix + zplat::ToAnsi(combo->itemText(i)), path)) return i;
  return -1;
}

// Sets ticks but never clears one, so it relies on a freshly filled list. Parts that match no
// entry are passed over.
void CheckStoredEntries(QListWidget* list, const std::string& prefix, const std::string& commaText) {
  const std::vector<std::string> parts = shared::SplitCommaText(commaText);
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const std::string path = prefix + zplat::ToAnsi(item->text().trimmed());
    for (const std::string& p : parts)
      if (SameStored(path, p)) item->setCheckState(Qt::Checked);
  }
}

std::string CheckedComma(const QListWidget* list, const std::string& prefix) {
  std::vector<std::string> parts;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) parts.push_back(prefix + zplat::ToAnsi(list->item(i)->text().trimmed()));
  return shared::JoinCommaText(parts);
}

// On failure value keeps what the caller put there. Blanks around the number are accepted, so " 42
// " gives 42, while "3000000000" fails because it does not fit an int.
bool ParseNumber(const QString& text, int32_t& value) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (ok) value = v;
  return ok;
}

int32_t NumberOf(const QString& text) {
  int32_t v = 0;
  return ParseNumber(text, v) ? v : 0;
}

zplat::PortState StateOf(const zplat::PortDiagnosis& d) {
  switch (d.problem) {
    case zplat::PortProblem::None: return zplat::PortState::Present;
    case zplat::PortProblem::Busy:
    case zplat::PortProblem::PermissionDenied: return zplat::PortState::InUse;
    default: return zplat::PortState::Absent;
  }
}

// Ports count from 1, so COM1 gives /dev/ttyS0. A non-empty ZORVAN_PORTS_DIR switches this mapping
// off.
std::string UnboundDevice(int port) {
  if (const char* dir = std::getenv("ZORVAN_PORTS_DIR"); dir && *dir) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

}  // namespace zsetup
