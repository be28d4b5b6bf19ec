/*
 * Pins values and byte positions of plain records and tables: the trace mode's start values, copy
 * rule and offsets, the data count of a CAN frame, message numbers and bit rate look-ups. Each
 * test builds its own objects and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shared/BitRates.h"
#include "shared/CanFrame.h"
#include "shared/Messages.h"
#include "shared/TraceMode.h"

TEST(TraceMode, StartsWithTheDocumentedValues) {
  TTraceMode m;
  EXPECT_EQ(m.Source1, 0);
  EXPECT_EQ(m.Source2, 255);
  EXPECT_EQ(m.Buffer, 1);
  EXPECT_EQ(m.Sampletime, 1);
  EXPECT_EQ(m.Triggermode, 0);
  EXPECT_EQ(m.Triggerdelay, 0);
  EXPECT_EQ(m.Running, 0);
  EXPECT_FALSE(m.HasSamplePeriod());
}

TEST(TraceMode, CopyKeepsTheDestinationsPeriod) {
  TTraceMode src;
  src.Source1 = 7;
  src.Source2 = 3;
  src.Buffer = 40;
  src.Sampletime = 5;
  src.Triggermode = 2;
  src.Triggerdelay = -100;
  src.Running = 1;
  src.SamplePeriod = 0.25;
  TTraceMode dst;
  dst.SamplePeriod = 2.0;
  // Assignment carries over the seven other fields but leaves the destination's own SamplePeriod
  // of 2.0. The copy constructor has no earlier period to keep, so its result has none, although
  // src holds 0.25.
  dst = src;
  EXPECT_EQ(dst.Source1, 7);
  EXPECT_EQ(dst.Source2, 3);
  EXPECT_EQ(dst.Buffer, 40);
  EXPECT_EQ(dst.Sampletime, 5);
  EXPECT_EQ(dst.Triggermode, 2);
  EXPECT_EQ(dst.Triggerdelay, -100);
  EXPECT_TRUE(dst.IsRunning());
  EXPECT_DOUBLE_EQ(dst.SamplePeriod, 2.0);
  TTraceMode constructed(src);
  EXPECT_FALSE(constructed.HasSamplePeriod());
}

TEST(TraceMode, OnlyExactlyOneIsRunning) {
  TTraceMode m;
  m.Running = 2;
  EXPECT_FALSE(m.IsRunning());
  m.Running = 1;
  EXPECT_TRUE(m.IsRunning());
}

TEST(TraceMode, BytesSitAtTheirOffsets) {
  TTraceMode m;
  m.Triggerdelay = 0x01020304;
  m.Running = 1;
  m.SamplePeriod = 1.5;
  unsigned char raw[40];
  // The copy needs a record of at least 40 bytes, the double at offset 32 being the last 8. The
  // delay's low byte 0x04 comes first, at offset 20.
  std::memcpy(raw, &m, sizeof raw);
  EXPECT_EQ(raw[20], 0x04);
  EXPECT_EQ(raw[23], 0x01);
  EXPECT_EQ(raw[24], 1);
  double p;
  std::memcpy(&p, raw + 32, 8);
  EXPECT_DOUBLE_EQ(p, 1.5);
}

TEST(CanFrame, DataCountUsesTheLowFourBitsAndNeverExceedsEight) {
  TCanFrame f{};
  // Masking comes before the cap: 0x13 keeps 3, 15 is cut to 8, and 0xF0 leaves 0.
  struct Case { uint8_t length; int count; } cases[] = {{0, 0}, {8, 8}, {0x13, 3}, {9, 8}, {15, 8}, {0xF0, 0}};
  for (auto c : cases) {
    f.Length = c.length;
    EXPECT_EQ(f.DataCount(), c.count) << int(c.length);
  }
}

TEST(Messages, NumbersAreFixed) {
  EXPECT_EQ(WM_USER, 0x400u);
  EXPECT_EQ(WM_ZV_ANSWER, 0x401u);
  EXPECT_EQ(WM_ZV_TRACE_REQUEST, 0x415u);
  EXPECT_EQ(WM_ZV_COMPARE_PARAMFILE, 0x419u);
  EXPECT_EQ(MakeStatusWParam(3, 1005), (3 << 16) | 1005);
}

TEST(BitRates, IndexAndRateLookUpsStayInsideTheTables) {
  EXPECT_EQ(BitRateAt(kSerialBitRates, 3), 9600);
  EXPECT_EQ(BitRateAt(kSerialBitRates, 7), 115200);
  EXPECT_FALSE(BitRateAt(kSerialBitRates, 8));
  EXPECT_FALSE(BitRateAt(kSerialBitRates, -1));
  EXPECT_EQ(BitRateAt(kCanBitRates, 5), 1000);
  EXPECT_EQ(BitRateAt(kSpeedControllerBitRates, 0), 9600);
  EXPECT_EQ(BitRateIndex(kSerialBitRates, 57600), 6);
  EXPECT_FALSE(BitRateIndex(kSerialBitRates, 300));
}
