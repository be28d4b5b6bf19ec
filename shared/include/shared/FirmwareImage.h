#pragma once
// Firmware images (*.s): Motorola S-records. The S0 record carries the
// image header as text, "KFW;VID=<hex>;PID=<hex>;VER=<hex>", naming the
// vendor ID and product code of the devices the firmware is built for
// (their CANopen identity 1018:01 and 1018:02) and the firmware version
// (major << 16 | minor << 8 | build, as object 1F56:01 reports it). S1, S2
// and S3 records carry data, S5/S6 counts and S7-S9 the start address.
// Header-only: the firmware-download library and the simulated nodes
// both read images.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fwimage {

struct Image {
  bool ok = false;
  std::string error;      // why not ok
  bool haveHeader = false;
  uint32_t vendor = 0, product = 0, version = 0;
  uint32_t dataBytes = 0;  // bytes in the data records
  uint32_t records = 0;
};

inline int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool HeaderField(const std::string& text, const char* key, uint32_t& v) {
  const std::string k = std::string(key) + "=";
  size_t p = text.find(k);
  if (p == std::string::npos) return false;
  p += k.size();
  size_t e = p;
  while (e < text.size() && HexVal(text[e]) >= 0) ++e;
  if (e == p || e - p > 8) return false;
  v = static_cast<uint32_t>(std::strtoul(text.substr(p, e - p).c_str(), nullptr, 16));
  return true;
}

// Checks every record (syntax, length, checksum) and reads the header.
inline Image Parse(const uint8_t* bytes, size_t n) {
  Image img;
  size_t i = 0;
  uint32_t line = 0;
  auto fail = [&](const char* what) {
    char b[96];
    std::snprintf(b, sizeof b, "line %u: %s", line, what);
    img.error = b;
    img.ok = false;
    return img;
  };
  bool end = false;
  while (i < n) {
    size_t e = i;
    while (e < n && bytes[e] != '\r' && bytes[e] != '\n') ++e;
    const std::string rec(reinterpret_cast<const char*>(bytes) + i, e - i);
    i = e;
    while (i < n && (bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    ++line;
    if (rec.empty()) continue;
    if (end) return fail("records after the end record");
    if (rec.size() < 4 || rec[0] != 'S' || rec[1] < '0' || rec[1] > '9' || rec[1] == '4') return fail("not an S-record");
    if (rec.size() % 2) return fail("odd number of digits");
    std::vector<uint8_t> b;
    for (size_t k = 2; k < rec.size(); k += 2) {
      const int hi = HexVal(rec[k]), lo = HexVal(rec[k + 1]);
      if (hi < 0 || lo < 0) return fail("not hexadecimal");
      b.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (b[0] + 1u != b.size()) return fail("wrong record length");
    uint32_t sum = 0;
    for (size_t k = 0; k + 1 < b.size(); ++k) sum += b[k];
    if (static_cast<uint8_t>(~sum) != b.back()) return fail("checksum");
    const int type = rec[1] - '0';
    const size_t addrLen = type == 2 || type == 8 ? 3 : type == 3 || type == 7 ? 4 : 2;
    if (b.size() < 1 + addrLen + 1) return fail("record too short");
    const size_t dataLen = b.size() - 2 - addrLen;
    const uint8_t* data = b.data() + 1 + addrLen;
    if (type == 0) {
      const std::string text(reinterpret_cast<const char*>(data), dataLen);
      if (text.rfind("KFW;", 0) == 0 && HeaderField(text, "VID", img.vendor) && HeaderField(text, "PID", img.product) &&
          HeaderField(text, "VER", img.version))
        img.haveHeader = true;
    } else if (type >= 1 && type <= 3) {
      img.dataBytes += static_cast<uint32_t>(dataLen);
    } else if (type >= 7) {
      end = true;
    }
    ++img.records;
  }
  if (!end) return fail("no end record");
  if (!img.haveHeader) return fail("no image header");
  img.ok = true;
  return img;
}

inline std::string Record(int type, uint32_t address, const uint8_t* data, size_t n) {
  const size_t addrLen = type == 2 || type == 8 ? 3 : type == 3 || type == 7 ? 4 : 2;
  std::vector<uint8_t> b;
  b.push_back(static_cast<uint8_t>(addrLen + n + 1));
  for (size_t k = addrLen; k-- > 0;) b.push_back(static_cast<uint8_t>(address >> (8 * k)));
  b.insert(b.end(), data, data + n);
  uint32_t sum = 0;
  for (uint8_t x : b) sum += x;
  b.push_back(static_cast<uint8_t>(~sum));
  std::string s = "S" + std::to_string(type);
  char h[3];
  for (uint8_t x : b) {
    std::snprintf(h, sizeof h, "%02X", x);
    s += h;
  }
  return s;
}

// An image for the given identity and version with `data` at address 0,
// 32 bytes per record, lines ended by `eol`.
inline std::string Make(uint32_t vendor, uint32_t product, uint32_t version, const std::vector<uint8_t>& data,
                        const std::string& eol = "\n") {
  char head[64];
  std::snprintf(head, sizeof head, "KFW;VID=%08X;PID=%08X;VER=%08X", vendor, product, version);
  std::string s = Record(0, 0, reinterpret_cast<const uint8_t*>(head), std::char_traits<char>::length(head)) + eol;
  for (size_t off = 0; off < data.size(); off += 32) {
    const size_t k = data.size() - off < 32 ? data.size() - off : 32;
    s += Record(2, static_cast<uint32_t>(off), data.data() + off, k) + eol;
  }
  s += Record(8, 0, nullptr, 0) + eol;
  return s;
}

// "1.2.0" for 0x00010200.
inline std::string VersionText(uint32_t v) {
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

}  // namespace fwimage
