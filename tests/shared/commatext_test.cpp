/*
 * Pins the comma-text format from three sides: texts are split into fields, lists are joined into
 * text, and joined lists are split again to the same list.
 */
#include <gtest/gtest.h>

#include "shared/CommaText.h"

using shared::JoinCommaText;
using shared::SplitCommaText;
using V = std::vector<std::string>;

TEST(CommaText, Split) {
  struct Case { std::string text; V fields; } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"\\Serial\\Vekrsprot.dll,\\Serial\\Vekscprot.dll", {"\\Serial\\Vekrsprot.dll", "\\Serial\\Vekscprot.dll"}},
      {"a b", {"a", "b"}},                       // an unquoted blank ends a field
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"  a , b  ", {"a", "b"}},
      {"\"x,y\"", {"x,y"}},
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
      {"\"\",", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.fields) << c.text;
}

TEST(CommaText, JoinQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(JoinCommaText({"a", "b"}), "a,b");
  EXPECT_EQ(JoinCommaText({"a b", "c"}), "\"a b\",c");
  EXPECT_EQ(JoinCommaText({"say \"hi\""}), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(JoinCommaText({}), "");
  // An empty field alone is written as a quoted pair, since the empty text already stands for a
  // list with no fields.
  EXPECT_EQ(JoinCommaText({""}), "\"\"");
}

TEST(CommaText, RoundTrips) {
  const V samples[] = {{"a"}, {"a b", "c,d", "e\"f"}, {"x", "", "y"}, {"C:\\Program Files\\x.dll", "y"},
                     {""}, {"", ""}, {"a", ""}};
  // Compares lists rather than texts, so it holds for blanks, commas, quotes and empty fields
  // whatever spelling the joiner picks.
  for (const auto& v : samples) EXPECT_EQ(SplitCommaText(JoinCommaText(v)), v);
}
