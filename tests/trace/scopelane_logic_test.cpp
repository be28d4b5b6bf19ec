// The trace window's rules without a host: settings and their registry
// section, trigger, validators, CSV lines, print rectangle, number format.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TestEnv.h"
#include "TraceExport.h"
#include "TraceSettings.h"
#include "TraceText.h"
#include "Validator.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"

using namespace scopelane;

namespace {

void Store(const char* section, const char* name, const std::string& value) {
  zplat::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(TTraceSettings::kKey, true));
  ASSERT_TRUE(reg.WriteString(section, name, value));
}
std::string Stored(const char* section, const char* name) {
  zplat::TRegistry reg;
  if (!reg.OpenKeyReadOnly(TTraceSettings::kKey)) return "<no key>";
  return reg.ReadString(section, name, "<none>");
}

}  // namespace

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), a result of zero carries no minus
// sign, and a # digit is dropped where it would be a trailing zero while a 0 digit stays.
TEST(TraceText, FormatFloatPatterns) {
  struct Case {
    const char* pattern;
    double v;
    const char* text;
  } cases[] = {{"0", 2.5, "3"},     {"0", -2.5, "-3"},  {"0", -0.4, "0"},      {"0.0", 1.25, "1.3"},
               {"0.0", -1, "-1.0"}, {"0.#", 12, "12"},  {"0.#", 1.25, "1.3"},  {"0.##", 0.5, "0.5"},
               {"0.##", 1.5, "1.5"}, {"0.##", 2, "2"},  {"0", 18666.6, "18667"}};
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v).toStdString(), c.text) << c.pattern << " " << c.v;
}

// The whole text must be a plain decimal number. 2147483648 is one above the 32-bit maximum and
// 1e999 overflows a double; both are refused rather than clamped.
TEST(TraceText, StrictParsers) {
  EXPECT_EQ(ParseInt("-12"), -12);
  for (const char* bad : {"", "-", "1e3", "0x1F", "$1F", "+3", " 3", "2147483648", "nan"})
    EXPECT_FALSE(ParseInt(bad)) << bad;
  EXPECT_EQ(ParseFloat("3000"), 3000.0);
  EXPECT_EQ(ParseFloat("-1.5e2"), -150.0);
  for (const char* bad : {"nan", "NaN", "inf", "-inf", "0x10", "1e999", "", "1,5"}) EXPECT_FALSE(ParseFloat(bad)) << bad;
}

TEST(TraceTrigger, CrossingFireAndStop) {
  struct Case {
    std::vector<int> samples;
    int fireAt;  // index of the sample that fires, -1 none
  } cases[] = {{{50, 60, 150}, 2}, {{150, 160, 50}, 2}, {{100, 100, 100}, -1}, {{99, 101}, 1}};
  for (const Case& c : cases) {
    // A new trigger per case, because it remembers the previous sample. A crossing works upwards
    // and downwards, and samples equal to the threshold do not fire.
    TTriggerSettings t(50, 120000);
    t.threshold = 100;
    int fired = -1;
    for (size_t i = 0; i < c.samples.size(); ++i)
      if (fired < 0 && t.Crossing(c.samples[i], 0, false)) fired = static_cast<int>(i);
    EXPECT_EQ(fired, c.fireAt);
  }
  TTriggerSettings t(50, 120000);
  // The stop time is the second argument plus two thirds of the span, with the fraction cut off:
  // 12000 + 6666.67 gives 18666. The span is first held within the constructor's limits, so 100 to
  // 130 counts as 50 and gives 130 + 33 = 163.
  t.Fire(2000, 12000);
  EXPECT_EQ(t.stopTime, 18666);
  EXPECT_EQ(t.StateText(), "Triggermode: Aufzeichnung");
  EXPECT_FALSE(t.StopTest(18665));
  EXPECT_TRUE(t.StopTest(18666));
  EXPECT_EQ(t.StateText(), "Triggermode: Aufzeichnung beendet");
  t.Fire(100, 130);  // span 30 -> 2/3 x 50
  EXPECT_EQ(t.stopTime, 163);
  t.Fire(0, 200000);  // span beyond -> 2/3 x 120000
  EXPECT_EQ(t.stopTime, 280000);
  // Source 2 counts only while curve 2 is active.
  TTriggerSettings s2(50, 120000);
  s2.source = 2;
  EXPECT_FALSE(s2.Crossing(0, -5, false) || s2.Crossing(0, 5, false));
  // Shows that samples passed while curve 2 was inactive were not remembered: with 5 as the
  // previous sample, -5 would be a downward crossing.
  EXPECT_FALSE(s2.Crossing(0, -5, true));
  EXPECT_TRUE(s2.Crossing(0, 5, true));
  for (int kind : {1, 2, 3, 7}) {
    TTriggerSettings k(50, 120000);
    k.kind = static_cast<TriggerKind>(kind);
    const char* texts[] = {"", "Triggermode: Kontinuierlich", "Triggermode: Single Shot", "Triggermode: Triggerereignis"};
    EXPECT_EQ(k.StateText(), kind <= 3 ? texts[kind] : "Triggermode: ");
  }
  EXPECT_THROW(TTriggerSettings(10, 5), std::runtime_error);
}

// TTraceSettings loads when constructed and saves when destroyed, so tests store values before
// creating one and use inner blocks to force a save.
class TraceSettingsStore : public ::testing::Test {
 protected:
  ztest::TestEnv env;
};

TEST_F(TraceSettingsStore, LoadNormalisesAndRejectsBadNumbers) {
  Store("Scale", "Y1Maximum", "20");
  Store("Scale", "Y1Minimum", "18");
  Store("Scale", "XMinimum", "1000");
  Store("Scale", "XMaximum", "6000");
  Store("Scale", "Y2Maximum", "nan");
  Store("Scale", "Y2Minimum", "-100");
  Store("Trigger", "TriggerKind", "7");
  Store("Trigger", "TriggerSource", "3");
  Store("TraceMode", "Buffer", "2000000000");
  Store("TraceMode", "Source1", "0x10");
  Store("Scale", "BufferCurveValuesLimit", "5");
  // X keeps its span of 5000 but is moved to start at 0. The Y1 pair 18 to 20 is replaced as a
  // whole, while for Y2 the unreadable maximum is replaced and the minimum kept.
  TTraceSettings s;
  EXPECT_EQ(s.Y1Maximum, 3000);
  EXPECT_EQ(s.Y1Minimum, 0);
  EXPECT_EQ(s.XMinimum, 0);
  EXPECT_EQ(s.XMaximum, 5000);
  EXPECT_EQ(s.Y2Maximum, 3000) << "a stored nan is unreadable";
  EXPECT_EQ(s.Y2Minimum, -100);
  EXPECT_EQ(s.trigger.kind, TriggerKind::Continuous);
  EXPECT_EQ(s.trigger.source, 1);
  EXPECT_EQ(s.mode.Buffer, kBufferLimit) << "a stored Buffer never sizes a huge allocation";
  EXPECT_EQ(s.mode.Source1, 0);
  EXPECT_EQ(s.BufferCurveValuesLimit, 100);
}

TEST_F(TraceSettingsStore, XSpanOutsideItsLimitsFallsBack) {
  struct Case {
    const char* max;
    double span;
  } cases[] = {{"1040", 10000}, {"200000", 10000}, {"inf", 9000} /* unreadable: the default 10000 - 1000 */};
  for (const Case& c : cases) {
    // Both ends are stored again in each pass, because s saves its normalised range when the pass
    // ends. Spans of 40 and 199000 become 10000.
    Store("Scale", "XMinimum", "1000");
    Store("Scale", "XMaximum", c.max);
    TTraceSettings s;
    EXPECT_EQ(s.XMaximum, c.span) << c.max;
    EXPECT_EQ(s.XMinimum, 0);
  }
}

TEST_F(TraceSettingsStore, SaveWritesTextsAndKeepsTheFreeXRangeWhileFixed) {
  {
    TTraceSettings s;
    s.XMinimum = 0;
    s.XMaximum = 7000;
    s.Y1Maximum = 2500.5;
    s.mode.Source2 = 17;
    s.trigger.kind = TriggerKind::SingleShot;
  }  // the destructor saves
  EXPECT_EQ(Stored("Scale", "XMaximum"), "7000");
  EXPECT_EQ(Stored("Scale", "Y1Maximum"), "2501");
  EXPECT_EQ(Stored("TraceMode", "Source2"), "17");
  EXPECT_EQ(Stored("TraceMode", "Running"), "0");
  EXPECT_EQ(Stored("Trigger", "TriggerKind"), "2");
  EXPECT_EQ(Stored("Window", "ToolbarGeneralWinTop"), "2");
  {
    TTraceSettings s;
    // Buffer is set before the axis is fixed, because fixing takes the span from it.
    s.mode.Buffer = 100;
    s.SetFixXAxis(true);
    EXPECT_EQ(s.XMaximum, 100);
  }
  EXPECT_EQ(Stored("Scale", "XMaximum"), "7000") << "no X values while the axis is fixed";
  EXPECT_EQ(Stored("Scale", "FixXAxis"), "1");
  TTraceSettings s;
  EXPECT_TRUE(s.FixXAxis);
  EXPECT_EQ(s.XMaximum, 100) << "the fixed axis spans Buffer";
  // The free range survives in the registry alone: this object was loaded with the fixed span of
  // 100, so switching off has to read 7000 from there.
  s.SetFixXAxis(false);
  EXPECT_EQ(s.XMaximum, 7000) << "switching off re-reads the free range";
  s.SetDefaults();
  EXPECT_EQ(s.trigger.kind, TriggerKind::Continuous);
  EXPECT_EQ(s.mode.Source2, 255);
  EXPECT_EQ(s.GraphWinWidth, 630);
}

TEST_F(TraceSettingsStore, RangesAndTheirExceptions) {
  TTraceSettings s;
  EXPECT_EQ(s.SetBufferRange(10, 100), 10);
  EXPECT_EQ(s.mode.Buffer, 10);
  // Caught by hand so that the message can be compared; FAIL covers the case where nothing is
  // thrown.
  try {
    s.SetBufferRange(5, 4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error in TTraceSettings::SetBufferRange! \n\rParameter minVal is greater than maxVal!");
  }
  EXPECT_EQ(s.bufferMin, 10) << "nothing stored";
  EXPECT_THROW(s.SetSampleTimeRange(3, 2), std::runtime_error);
  s.mode.Triggerdelay = 50;
  // A delay above the new maximum falls to 0; it is not clamped to 40.
  s.SetTriggerDelayMax(40);
  EXPECT_EQ(s.mode.Triggerdelay, 0);
  try {
    s.SetTriggerDelayMax(-1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error in TTraceSettings::SetTriggerDelayMax! \n\rParameter maxVal is less than DelayMin!");
  }
}

TEST(TraceSettingsRules, YRangeCorrectionsAndScaling) {
  struct Case {
    double min, max, rmin, rmax;
  } cases[] = {{0, 30000050, 10000000, 20000000}, {10, 11, 8, 13}, {0, 3000, 0, 3000}};
  for (const Case& c : cases) {
    // Copies, since the call rewrites both arguments. Too wide a range comes back 10000000 wide,
    // too narrow a one 5 wide around its middle: 10 to 11 has the middle 10.5 and gives 8 to 13.
    double mn = c.min, mx = c.max;
    TTraceSettings::CorrectYRange(mn, mx);
    EXPECT_EQ(mn, c.rmin);
    EXPECT_EQ(mx, c.rmax);
  }
  EXPECT_TRUE(TTraceSettings::YMayDouble(0, 3000));
  // Doubling 6000000 would pass the widest range of 10000000, halving 8 gives 4, which is below 5,
  // and doubling 9e307 exceeds the largest double. For X, 120000 is still allowed and 49.5 is too
  // narrow.
  EXPECT_FALSE(TTraceSettings::YMayDouble(0, 6000000));
  EXPECT_FALSE(TTraceSettings::YMayHalve(0, 8));
  EXPECT_FALSE(TTraceSettings::YMayDouble(-9e307, 0));
  EXPECT_TRUE(TTraceSettings::XMayDouble(0, 60000));
  EXPECT_FALSE(TTraceSettings::XMayHalve(0, 99));
}

TEST(TraceValidator, WholeTextTypingAndErrorText) {
  struct Case {
    int min, max;
    const char* text;
    bool whole, typing;
  } cases[] = {
      {0, 65535, "7000", true, true},   {0, 65535, "70000", false, false}, {0, 65535, "-", false, false},
      {-10, 10, "-", false, true},      {-10, 10, "-11", false, false},    {-10, 10, "-5", true, true},
      {10, 100, "05", false, false},    {10, 100, "5", false, true},       {0, 9, "7", true, true},
      {0, 9, "07", true, false},       {0, 65535, "", false, true},       {0, 65535, "1a", false, false},
      {INT32_MIN, INT32_MAX, "-", false, true},
  };
  // whole judges a finished text, typing one that may still grow: 5 is outside 10 to 100 but can
  // become 50, and a lone minus passes if the range has negative numbers. 07 is the reverse, valid
  // as a whole but refused while typing.
  for (const Case& c : cases) {
    TIntMinMaxValidator v(c.min, c.max);
    EXPECT_EQ(v.IsValid(c.text), c.whole) << c.min << ".." << c.max << " " << c.text;
    EXPECT_EQ(v.IsValidInput(c.text), c.typing) << c.min << ".." << c.max << " " << c.text;
  }
  TIntMinMaxValidator v(0, 65535);
  v.IsValidInput("7");
  v.IsValid("70000");  // the message names the text that failed
  EXPECT_EQ(v.ErrorText().toStdString(), "Der Wert \"70000\" ist nicht im Bereich von 0 bis 65535!");
}

namespace {
struct Points : zchart::SeriesSource {
  std::vector<double> x, y;
  Points(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)) {}
  std::size_t Count() const override { return x.size(); }
  double X(std::size_t i) const override { return x[i]; }
  double Y(std::size_t i) const override { return y[i]; }
};
}  // namespace

TEST(TraceCsv, LinesFieldsAndTheSecondCurve) {
  const Points c1({1, 2, 3, 4}, {10.4, 20.5, -3.5, 7}), c2({1, 2, 4}, {100, 200, 400});
  CsvInput in;
  in.curve1 = &c1;
  in.curve2 = &c2;
  in.name1 = "Ist-Drehzahl";
  in.name2 = "Strom";
  in.curve2Selected = true;
  in.source2None = false;
  in.date = "19.12.26";
  in.time = "04:00:00";
  // An exclusive end index: four points give four rows below five header lines, nine in all.
  // Later, 1 to 3 gives two rows and seven lines.
  in.last = 4;
  QStringList l = BuildCsv(in);
  ASSERT_EQ(l.size(), 9);
  EXPECT_EQ(l[0], "KESTROWAN Axiscope - Dynamische Antriebsanalyse");
  EXPECT_EQ(l[1], "19.12.26;04:00:00");
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(l[3], "Y1:  Ist-Drehzahl / Y2:  Strom");
  EXPECT_EQ(l[4], "t[ms];Y1;Y2");
  EXPECT_EQ(l[5], "1;10;100");
  EXPECT_EQ(l[6], "2;21;200");
  EXPECT_EQ(l[7], "3;-4") << "no curve-2 point at that X: two fields";
  // X = 4 has index 3 in curve 1 but index 2 in curve 2.
  EXPECT_EQ(l[8], "4;7;400") << "found by X";
  // curve2Selected stays true; source2None is enough to remove the second name and column.
  in.source2None = true;
  l = BuildCsv(in);
  EXPECT_EQ(l[3], "Y1:  Ist-Drehzahl");
  EXPECT_EQ(l[4], "t[ms];Y1");
  EXPECT_EQ(l[5], "1;10");
  in.first = 1;
  in.last = 3;
  EXPECT_EQ(BuildCsv(in).size(), 7);
}

TEST(TracePrint, RectangleAndFallback) {
  // The margins are a twentieth of the page, 240 and 340. The usable width 4320 / 600 = 7.2, so
  // the width is filled and the height uses the whole factor 7: 340 + 7 x 400 = 3140. In landscape
  // the height is filled and 4320 / 400 gives the factor 10.
  EXPECT_EQ(PrintRect(4800, 6800, 600, 400), QRect(QPoint(240, 340), QPoint(4559, 3140)));
  EXPECT_EQ(PrintRect(6800, 4800, 600, 400), QRect(QPoint(340, 240), QPoint(340 + 10 * 600, 4559)).adjusted(0, 0, 0, 0));
  // A chart wider than the page: never an empty rectangle.
  const QRect r = PrintRect(500, 700, 628, 431);
  // The usable width 450 / 628 is below 1, so a whole factor would be 0; the fallback must still
  // keep the chart's shape.
  EXPECT_GT(r.width(), 300);
  EXPECT_NEAR(static_cast<double>(r.width()) / r.height(), 628.0 / 431, 0.02);
  EXPECT_TRUE(PrintRect(0, 0, 10, 10).isNull());
}

// Every text of the package's table has its English text in the program's
// language module, with the same placeholders.
TEST(ScopelaneTexts, EveryNumberHasAnEnglishText) {
  // The variable names the directory of the language module; without the module the load assertion
  // ends the test.
  const QString dist = QString::fromLocal8Bit(qgetenv("ZORVAN_DIST"));
  zplat::StringTable english;
  ASSERT_TRUE(english.LoadLanguageModule(dist + "/Zorvan4.EN"));
  for (int n = 10200; n <= 10299; ++n) {
    const QString german = scopelane::Str(n);
    if (german.isEmpty()) continue;
    EXPECT_TRUE(english.Contains(n)) << n;
    // Compares the number of percent signs, not their order or type.
    EXPECT_EQ(english.Load(n).count("%"), german.count("%")) << n;
  }
}
