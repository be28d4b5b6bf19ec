/*
 * Gives the updater's German dialog texts by number, from a table built on the first call and kept
 * for the later ones.
 */
#include "TMainForm.h"
#include "platform/StringTable.h"

namespace patchwell {

// Callers pass fixed numbers, such as 14 for a connection error; 12 and 13 have no entry.
QString LoadStr(int id) {
  static const zplat::StringTable table{
      {10, "Es ist kein Update verfügbar!"},
      {11, "Es ist ein Update verfügbar.\nMöchten Sie dieses Update herunterladen?"},
      {14, "Verbindungsfehler bei Datenübertragung"},
      {15, "Die angeforderte Aktion kann auf dem Updateserver nicht durchgeführt werden!"},
      {16, "Download-Fehler"},
      {17, "Der Axiscope wird jetzt geschlossen, um das Update zu installieren."},
      {18, "Das Update wurde erfolgreich heruntergeladen,\nSoll es nun installiert werden?"},
      {19, "Setup kann nicht ausgeführt werden!"},
  };
  return table.Load(id);
}

}  // namespace patchwell
