#pragma once
// One input for the registry file reader: the bytes become the per-user
// settings file; every key and value is read; one value is written, which
// rewrites the file; the rewritten file must give every value as before.
// Shared by the fuzz target and the corpus replay.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/Registry.h"

namespace regfuzz {

using Seen = std::map<std::pair<std::string, std::string>, std::tuple<int, std::string, int32_t>>;

// The key the rewrite writes into; the input may name it in any case.
inline constexpr std::string_view kProbeKey = "Software\\RegistryFuzzProbe";

inline bool IsProbeKey(std::string_view key) {
  if (key.size() != kProbeKey.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(kProbeKey[i])))
      return false;
  return true;
}

// Every value below key, the probe key and what lies below it left out
// (before the rewrite and after it alike, so it costs no budget either).
inline void Walk(zplat::TRegistry& reg, const std::string& key, int depth, Seen& seen, int& budget) {
  if (IsProbeKey(key) || depth > 8 || --budget < 0 || !reg.OpenKeyReadOnly(key)) return;
  for (const std::string& name : reg.GetValueNames()) {
    const auto text = reg.ReadString(name);
    const auto number = reg.ReadInteger(name);
    (void)reg.ReadText(name);
    seen[{key, name}] = {static_cast<int>(reg.GetDataType(name)), text.value_or("\x01"), number.value_or(-7)};
  }
  const auto children = reg.GetKeyNames();
  for (const std::string& child : children) Walk(reg, key.empty() ? child : key + "\\" + child, depth + 1, seen, budget);
}

inline Seen ReadAll() {
  Seen seen;
  zplat::TRegistry reg;
  int budget = 2000;
  Walk(reg, "", 0, seen, budget);
  return seen;
}

// dir holds the registry files (ZORVAN_REGISTRY_DIR).
inline void OneInput(const uint8_t* data, size_t size, const std::string& dir) {
  {
    std::ofstream f(dir + "/HKCU.reg", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Seen before = ReadAll();
  zplat::TRegistry w;
  if (!w.OpenKey(std::string(kProbeKey), true) || !w.WriteString("Probe", "1")) return;
  const Seen after = ReadAll();
  if (after != before) {
    std::fprintf(stderr, "registry: a rewrite changed the values of the file (%zu before, %zu after)\n", before.size(),
                 after.size());
    std::abort();
  }
}

}  // namespace regfuzz
