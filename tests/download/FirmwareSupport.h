/*
 * Builds both sides of a firmware update: an image with repeatable program bytes, written to disk
 * by WriteImage, and a node configuration it fits. Node takes the same vendor and product as the
 * constants and starts at kOldVersion, so an image made with kNewVersion counts as an update.
 */
#pragma once
// Firmware images in a temporary folder and the CANopen nodes that take them.
#include <QFile>
#include <string>
#include <vector>

#include "shared/FirmwareImage.h"
#include "simcan/CanOpenNode.h"

namespace fwtest {

constexpr uint32_t kVendor = 0x000001A5, kProduct = 0x00000100;
constexpr uint32_t kOldVersion = 0x00010000, kNewVersion = 0x00010200;

inline std::vector<uint8_t> Program(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

inline std::string WriteImage(const std::string& path, uint32_t vendor, uint32_t product, uint32_t version,
                              size_t programBytes = 2048) {
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::WriteOnly);
  // The version doubles as the seed, so images of two versions differ in their program bytes too.
  const std::string text = fwimage::Make(vendor, product, version, Program(programBytes, version));
  f.write(text.data(), static_cast<qint64>(text.size()));
  return path;
}

inline simcan::NodeConfig Node(int id, int kbit = 250) {
  simcan::NodeConfig cfg;
  cfg.nodeId = id;
  cfg.kbit = kbit;
  cfg.vendor = kVendor;
  cfg.product = kProduct;
  cfg.firmwareVersion = kOldVersion;
  return cfg;
}

}  // namespace fwtest
