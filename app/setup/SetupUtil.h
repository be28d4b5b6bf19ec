#pragma once
// Small helpers the set-up dialogs share: plug-in listings, check lists
// that hold stored paths, numbers typed into edits.
#include <QString>
#include <QStringList>
#include <string>

#include "platform/SerialDevices.h"

class QComboBox;
class QListWidget;

namespace zsetup {

// The plug-ins in the folder (a stored relative folder such as "\Serial\"
// below base), named as stored ("Vexcom4.dll"), sorted by name without
// regard to case. A missing folder gives an empty list.
QStringList ListPlugins(const std::string& base, const std::string& storedFolder);
// Whether "Plugin.so" exists as stored name "Plugin.dll" at base + stored.
bool PluginExists(const std::string& base, const std::string& stored);

// Check list entries (checkable, unchecked).
void FillCheckList(QListWidget* list, const QStringList& items);
// Index of the first entry for which prefix + entry equals the stored path
// (without regard to case, as the file system the paths came from); -1.
int FindStoredEntry(const QComboBox* combo, const std::string& prefix, const std::string& path);
// Checks every entry for which prefix + trimmed entry is one of the comma
// text's parts.
void CheckStoredEntries(QListWidget* list, const std::string& prefix, const std::string& commaText);
// The comma text of prefix + trimmed entry for every checked entry.
std::string CheckedComma(const QListWidget* list, const std::string& prefix);

// The edit's text as a number; 0 when it is none.
int32_t NumberOf(const QString& text);
// false when the text is no number.
bool ParseNumber(const QString& text, int32_t& value);

// The state a diagnosis stands for in the port lists.
zplat::PortState StateOf(const zplat::PortDiagnosis& d);
// The device COM n would map to without its link ("" when none).
std::string UnboundDevice(int port);

}  // namespace zsetup
