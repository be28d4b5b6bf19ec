#include "platform/Codec1252.h"

#include <array>
#include <unordered_map>

namespace zplat {
namespace {

// 0x80-0x9F; the five bytes the code page leaves undefined map to the C1
// control of the same value so that every byte survives a round trip.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

const std::unordered_map<char16_t, char>& Reverse() {
  static const std::unordered_map<char16_t, char> map = [] {
    std::unordered_map<char16_t, char> m;
    for (int i = 0; i < 32; ++i) m.emplace(kHigh[i], static_cast<char>(0x80 + i));
    return m;
  }();
  return map;
}

}  // namespace

QString FromAnsi(const char* bytes, std::size_t length) {
  QString out;
  if (!bytes) return out;
  out.resize(static_cast<qsizetype>(length));
  QChar* d = out.data();
  for (std::size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(static_cast<char16_t>(b));
  }
  return out;
}

QString FromAnsi(const std::string& bytes) { return FromAnsi(bytes.data(), bytes.size()); }

std::string ToAnsi(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  const auto& rev = Reverse();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    auto it = rev.find(c);
    if (it != rev.end()) {
      out.push_back(it->second);
      continue;
    }
    // A surrogate pair is one character: one '?'.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) ++i;
    out.push_back('?');
  }
  return out;
}

}  // namespace zplat
