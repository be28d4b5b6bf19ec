/*
 * Looks up the assistant's user-visible texts by number in a table built into the function, so
 * callers handle ids instead of literals.
 */
#include "Strings.h"

#include "platform/StringTable.h"

namespace gainpilot {

// The package's numbered texts; the program's language module translates them.
QString String(int id) {
  // Built on the first call and kept for the life of the program; C++ makes that initialisation
  // thread-safe. Ids have gaps (12502, for example), so an id is a key and not a position.
  static const zplat::StringTable table{
      {12501,
       "Die eingestellten Werte werden sofort an den Controller gesendet.\n"
       "Stellen Sie sicher, dass der Motor sich frei bewegen kann!"},
      {12503, "Beachten Sie bitte, dass eine zu hohe Reglerverstärkung\nden Antrieb beschädigen kann!"},
      {12511, "Soll der Antrieb wieder die Startposition anfahren?"},
      {12512, "Drehzahl 1"},
      {12513, "Drehzahl 2"},
      {12514, "Position 1"},
      {12515, "Position 2"},
      {12516, "Antrieb ist ausgeschaltet!"},
      {12517, "Warnung"},
      {12518, "Ungültige Einstellung - die beiden Sollwerte dürfen nicht gleich sein!"},
      {12519, "Geschw.- Regler"},
      {12520, "nicht aktiv"},
      {12521, "Der Antrieb antwortet nicht mehr - die Sequenz wurde beendet."},
      {12522, "Die Hilfedatei %1 wurde nicht gefunden."},
      {12523, "Der Zustand des Antriebs kann nicht gelesen werden - der Regler-Tuning-Assistent wird nicht geöffnet."},
      {12524,
       "Die Position liegt außerhalb des erlaubten Bereichs des Antriebs: von der Istposition aus sind "
       "%1 bis %2 Inc möglich."},
  };
  // Texts come back with their placeholders unfilled: the caller supplies %1 in 12522, and both %1
  // and %2 in 12524.
  return table.Load(id);
}

}  // namespace gainpilot
