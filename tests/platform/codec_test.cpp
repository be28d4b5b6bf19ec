/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions. Single
 * characters are compared with fixed values, then all 256 byte values go there and back, and last
 * come characters that have no byte and turn into question marks.
 */
#include "platform/Codec1252.h"

#include <gtest/gtest.h>

using zplat::FromAnsi;
using zplat::ToAnsi;

TEST(Codec1252, KnownCharacters) {
  struct Case {
    unsigned char byte;
    char16_t unicode;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {'A', u'A'},    {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A},
      {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, 0x201C},
      {0x96, 0x2013}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC4, 0x00C4},
      {0xDF, 0x00DF}, {0xE4, 0x00E4}, {0xFF, 0x00FF},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    const QString text = FromAnsi(byte);
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].unicode(), c.unicode) << std::hex << int(c.byte);
    EXPECT_EQ(ToAnsi(QString(QChar(c.unicode))), byte) << std::hex << int(c.byte);
  }
}

TEST(Codec1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = FromAnsi(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(ToAnsi(text), all);
  EXPECT_EQ(FromAnsi(all.data(), all.size()), text);
  // A null pointer gives an empty text, even with a length of 3.
  EXPECT_EQ(FromAnsi(nullptr, 3), QString());
}

TEST(Codec1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  // The last character takes two UTF-16 units in a QString but must give one question mark, not
  // two.
  const QString text = QString::fromUtf8("a\u0100b\u20ACc\u4E2D\u0080\u009Fd") + QString::fromUcs4(U"\U0001F600") + "e";
  // U+0080 and U+009F are C1 controls the code page does not hold (0x80 is
  // the euro sign, 0x9F is Y diaeresis).
  EXPECT_EQ(ToAnsi(text), "a?b\x80" "c???d?e");
  EXPECT_EQ(ToAnsi(QString()), "");
  // The German texts of the forms survive.
  EXPECT_EQ(ToAnsi(QString::fromUtf8("Schließen – „Ärger“")), "Schlie\xDF" "en \x96 \x84\xC4rger\x93");
}
