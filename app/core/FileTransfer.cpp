#include "core/FileTransfer.h"
