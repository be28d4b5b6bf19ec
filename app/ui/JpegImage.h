#pragma once
// JPEG pictures of the forms, decoded with libjpeg.
#include <QByteArray>
#include <QImage>

namespace zui {
// A null image when the data is not a JPEG that decodes.
QImage DecodeJpeg(const QByteArray& data);
}  // namespace zui
