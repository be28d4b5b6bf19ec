#pragma once
// The one way files are read whole: regular files only (a device, FIFO,
// socket or folder is refused before anything is read, and opening never
// waits for a FIFO's writer), and the cap holds for the bytes actually
// read, not for the size the file system reports (0 for many special and
// virtual files).
#include <cstddef>
#include <string>

#include "platform/Export.h"

namespace zplat {

enum class FileReadResult { Ok, NotFound, NotRegular, TooLarge, Error };

// Reads the whole file at path into bytes (untouched unless Ok). error
// receives errno for NotFound and Error.
ZPLAT_API FileReadResult ReadRegularFile(const std::string& path, std::size_t cap, std::string& bytes,
                                         int* error = nullptr);
// The same for a file the caller has opened (it stays open).
ZPLAT_API FileReadResult ReadRegularFile(int fd, std::size_t cap, std::string& bytes, int* error = nullptr);

}  // namespace zplat
