/*
 * Decodes a JPEG held in memory into an RGB888 image, row by row. DecodeJpeg sets its jump target
 * before the first libjpeg call that can fail; OnError jumps back there, so a fatal error in a
 * later step ends in one clean-up and a null image.
 */
#include "ui/JpegImage.h"

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace zui {
namespace {
// pub must stay the first member: libjpeg keeps a pointer to it, and OnError casts that pointer
// back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg's default handler ends the process; a bad picture must only fail.
[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr) {}
}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
  if (data.isEmpty()) return QImage();
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.output_message = OnMessage;
  // Everything the jump can skip lives outside this frame's automatic
  // objects with destructors.
  static thread_local QImage image;
  image = QImage();
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    image = QImage();
    return QImage();
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Grey pictures are also expanded to three bytes per pixel, which the row copy below relies on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || cinfo.output_width == 0 || cinfo.output_height == 0 ||
      cinfo.output_width > 16384 || cinfo.output_height > 16384) {
    jpeg_destroy_decompress(&cinfo);
    return QImage();
  }
  image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each row's address is asked for, as QImage pads rows to four bytes: 5 pixels take 16 bytes,
    // not 15.
    JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  QImage out = image;
  // Drops the static's share, so the pixels do not stay in memory with the thread.
  image = QImage();
  return out;
}

}  // namespace zui
