#include "Strings.h"

namespace gainpilot {

QString String(int id) {
  switch (id) {
    case 12501:
      return QString::fromUtf8("Die eingestellten Werte werden sofort an den Controller gesendet.\n"
                               "Stellen Sie sicher, dass der Motor sich frei bewegen kann!");
    case 12503:
      return QString::fromUtf8("Beachten Sie bitte, dass eine zu hohe Reglerverstärkung\nden Antrieb beschädigen kann!");
    case 12511:
      return QString::fromUtf8("Soll der Antrieb wieder die Startposition anfahren?");
    case 12512: return QString::fromUtf8("Drehzahl 1");
    case 12513: return QString::fromUtf8("Drehzahl 2");
    case 12514: return QString::fromUtf8("Position 1");
    case 12515: return QString::fromUtf8("Position 2");
    case 12516: return QString::fromUtf8("Antrieb ist ausgeschaltet!");
    case 12517: return QString::fromUtf8("Warnung");
    case 12518: return QString::fromUtf8("Ungültige Einstellung - die beiden Sollwerte dürfen nicht gleich sein!");
    case 12519: return QString::fromUtf8("Geschw.- Regler");
    case 12520: return QString::fromUtf8("nicht aktiv");
    case 12521: return QString::fromUtf8("Der Antrieb antwortet nicht mehr - die Sequenz wurde beendet.");
    case 12522: return QString::fromUtf8("Die Hilfedatei %1 wurde nicht gefunden.");
    default: return QString();
  }
}

}  // namespace gainpilot
