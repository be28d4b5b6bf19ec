#pragma once
// The generated form class of TFormOptions, for code that reaches its components by name.
#include "ui_TFormOptions.h"
