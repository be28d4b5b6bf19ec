#pragma once
// The one way files are read whole: regular files only (a device, FIFO,
// socket or folder is refused before anything is read, and opening never
// waits for a FIFO's writer), and the cap holds for the bytes actually
// read, not for the size the file system reports (0 for many special and
// virtual files).
#include <QByteArray>
#include <QString>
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

// A file the program reads for a person: false with `message` saying which
// file it is and why it was not read (missing or unreadable, a folder, a
// device, FIFO or socket, more than cap bytes); `bytes` is then untouched.
ZPLAT_API bool ReadFileForUser(const QString& path, std::size_t cap, QByteArray& bytes, QString& message);
// The message ReadFileForUser gives for a result other than Ok.
ZPLAT_API QString FileReadMessage(FileReadResult result, const QString& path, std::size_t cap, int error);

}  // namespace zplat
