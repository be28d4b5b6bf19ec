#pragma once
// A stored rate number is an index into one of these tables.
#include <array>
#include <cstdint>
#include <optional>

inline constexpr std::array<int32_t, 8> kSerialBitRates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::array<int32_t, 6> kCanBitRates{20, 50, 125, 250, 500, 1000};  // kbit/s
inline constexpr std::array<int32_t, 3> kSpeedControllerBitRates{9600, 57600, 115200};

// Rate for an index, or nothing when the index lies outside the table.
template <std::size_t N>
constexpr std::optional<int32_t> BitRateAt(const std::array<int32_t, N>& table, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
  return table[static_cast<std::size_t>(index)];
}

// Index of a rate, or nothing when it is not in the table.
template <std::size_t N>
constexpr std::optional<int> BitRateIndex(const std::array<int32_t, N>& table, int32_t rate) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == rate) return static_cast<int>(i);
  return std::nullopt;
}
