#pragma once
// The device beside a port list of the connection wizard: a line under
// the list names the device the selected COM port is bound to (and why it
// does not open), and "Zuordnen..." offers to bind a port marked
// " (not found)" to a serial device present. The list's entries keep their
// texts, so their port numbers read as before.
#include <functional>

class QComboBox;
class QGridLayout;

namespace zsetup {
// Adds the line and the button to row `row` of the page's grid; refill
// runs after a binding so the list shows the port's new state.
void AttachPortDevice(QComboBox* list, QGridLayout* grid, int row, const char* suffix, std::function<void()> refill);
}  // namespace zsetup
