#pragma once
// The generated form class of TMainForm, for code outside the window that
// reaches its components by name (tests, later dialogs).
#include "ui_TMainForm.h"
