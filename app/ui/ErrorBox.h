#pragma once
// The main window's reaction to an error that reached one of its actions:
// a box with the error's text, for zplat::Guarded.
#include <QString>

#include "platform/Dialogs.h"

namespace zui {

inline void ShowErrorBox(const char* what) {
  zplat::MessageBox(QString::fromLocal8Bit(what ? what : ""), zplat::MsgIcon::Error, zplat::MsgButtons::OK);
}

}  // namespace zui
