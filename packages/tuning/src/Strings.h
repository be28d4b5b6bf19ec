#pragma once
// The package's own string table (12501 to 12528).
#include <QString>

namespace gainpilot {
QString String(int id);
}
