// The trace host interface: the base form's status panels, its lists and
// the request it posts to the host.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStatusBar>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "shared/Messages.h"
#include "tracebase/TraceBasisForm.h"

namespace {

// Checks the trace form on its own, with no application object or controller behind it. Window
// fills in the form's overrides with empty bodies, so the tests reach only what the base form does
// itself: the status panels, the two code lists and the request posted to a host window. Its
// GetTraceMode hands out the request by plain assignment, which leaves the caller's SamplePeriod
// as it was. Tests that depend on a resize or a posted message must let the event loop run before
// they look at the result.
class Window : public TTraceBasisForm {
 public:
  void GetTraceMode(TTraceMode& mode) override { mode = request; }
  void NewSample(int32_t, int32_t, int32_t) override {}
  void SetTriggerDelayMax(int32_t) override {}
  void SetBufferRange(int32_t, int32_t) override {}
  void SetSampleTimeRange(int32_t, int32_t) override {}
  void SetSampleTime(float) override {}
  void TriggerEvent(int32_t) override {}
  TTraceMode request;
};

TEST(TraceBasis, StatusPanels) {
  Window w;
  ASSERT_NE(w.StatusBar(), nullptr);
  EXPECT_EQ(w.StatusBar()->objectName(), "StatusBar");
  EXPECT_EQ(w.windowTitle(), "TraceBasisForm");
  w.ShowValue1(-42);
  w.ShowValue2(7);
  EXPECT_EQ(w.PanelText(0), "-42");
  EXPECT_EQ(w.PanelText(1), "7");
  w.ClearValue2();
  EXPECT_EQ(w.PanelText(1), "");
  // The lone byte E4 is ä in Latin-1 but not valid UTF-8, so decoding the text as UTF-8 would lose
  // the letter.
  w.ShowTriggerState("Trigger \xE4");  // 8-bit text
  EXPECT_EQ(w.PanelText(2), QString::fromUtf8("Trigger ä"));
  // 1.25 is exact in binary, a true tie: the panel must round it up to 1.3, where rounding half to
  // even gives 1.2.
  w.ShowSampleTime(1.25f);
  EXPECT_EQ(w.PanelText(3), "Tm=1.3ms");
  w.ShowSampleTime(10.0f);
  EXPECT_EQ(w.PanelText(3), "Tm=10.0ms");
  // Panel 2 is left out because its width follows the window.
  for (int i : {0, 1, 3}) EXPECT_EQ(w.Panel(i)->width(), TTraceBasisForm::kPanelWidths[i]);
  EXPECT_EQ(w.Panel(4), nullptr);
}

TEST(TraceBasis, TriggerPanelTakesTheRestButAtLeast50) {
  Window w;
  w.show();
  w.resize(800, 300);
  // The panel follows once the resize reached the status bar.
  const auto follows = [&] { return w.Panel(2)->maximumWidth() == std::max(50, w.StatusBar()->width() - 205); };
  // The width bound is needed as well, since follows() alone can already hold for the size before
  // the resize. A bar 800 wide gives the panel 800 - 205 = 595.
  ASSERT_TRUE(ztest::WaitFor([&] { return w.StatusBar()->width() > 700 && follows(); }))
      << w.StatusBar()->width() << " " << w.Panel(2)->maximumWidth();
  EXPECT_GT(w.Panel(2)->maximumWidth(), 500);
  const int wide = w.StatusBar()->width();
  w.resize(100, 300);  // as narrow as the fixed panels let it get
  ASSERT_TRUE(ztest::WaitFor([&] { return w.StatusBar()->width() < wide && follows(); }))
      << w.StatusBar()->width() << " " << w.Panel(2)->maximumWidth();
  EXPECT_LT(w.Panel(2)->maximumWidth(), 100);
  EXPECT_EQ(w.Panel(2)->minimumWidth(), 50);
}

TEST(TraceBasis, CurveTypesKeepOrderAndDuplicates) {
  Window w;
  // Covers a repeated name with different codes and units, and an entry whose texts are null,
  // which must read back as empty.
  const TCurveTypeEntry types[] = {{3, "Drehzahl", "1/min"}, {1, "Strom", "mA"}, {5, "Drehzahl", "rpm"}, {255, nullptr, nullptr}};
  w.SetCurveTypes(types, 4);
  ASSERT_EQ(w.CurveTypes().Count(), 4);
  EXPECT_EQ(w.CurveTypes().Strings(0), "Drehzahl");
  EXPECT_EQ(w.CurveTypes().Strings(2), "Drehzahl");
  EXPECT_EQ(w.CurveTypes().Objects(2)->code, 5);
  EXPECT_EQ(w.CurveTypes().Objects(2)->unit, "rpm");
  EXPECT_EQ(w.CurveTypes().Strings(3), "");
  // With duplicates the first match wins, so code 5 at index 2 can't be found by name.
  EXPECT_EQ(w.CurveTypes().IndexOf("Drehzahl"), 0);
  EXPECT_EQ(w.CurveTypes().Objects(4), nullptr);
  EXPECT_EQ(w.CurveTypes().Strings(-1), "");
  // A new array replaces the old; count 0, a negative count or no array
  // leave the list empty.
  w.SetCurveTypes(types, 0);
  EXPECT_EQ(w.CurveTypes().Count(), 0);
  // Filled again first, so that the empty list afterwards shows the negative count cleared it.
  w.SetCurveTypes(types, 2);
  w.SetCurveTypes(types, -3);
  EXPECT_EQ(w.CurveTypes().Count(), 0);
  w.SetCurveTypes(nullptr, 5);
  EXPECT_EQ(w.CurveTypes().Count(), 0);
}

TEST(TraceBasis, TriggerModes) {
  Window w;
  const TTriggerModeEntry modes[] = {{1, "Flanke steigend"}, {2, "Flanke fallend"}};
  w.SetTriggerModes(modes, 2);
  ASSERT_EQ(w.TriggerModes().Count(), 2);
  EXPECT_EQ(w.TriggerModes().Objects(1)->code, 2);
  EXPECT_EQ(w.TriggerModes().Strings(1), "Flanke fallend");
  w.SetTriggerModes(nullptr, 0);
  EXPECT_EQ(w.TriggerModes().Count(), 0);
}

TEST(TraceBasis, RequestIsPostedNeverSentAndNeverToADeadHost) {
  Window w;
  EXPECT_FALSE(w.PostTraceRequest());  // no host yet
  // Declared outside the block because the host's handler writes to it by reference.
  std::vector<std::array<int32_t, 3>> got;
  {
    zplat::MessageWindow host([&](uint32_t msg, int32_t wp, int32_t lp) {
      got.push_back({static_cast<int32_t>(msg), wp, lp});
      return 0;
    });
    w.SetHostWindow(host.Handle(), true);
    EXPECT_EQ(w.HostWindow(), host.Handle());
    EXPECT_TRUE(w.PostTraceRequest());
    EXPECT_TRUE(got.empty());  // posted, not sent
    ztest::ProcessPending();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], static_cast<int32_t>(WM_ZV_TRACE_REQUEST));
    EXPECT_EQ(got[0][1], 0);
    EXPECT_EQ(got[0][2], 0);
  }
  // The host was destroyed at the end of the block while the form still holds its handle, so
  // posting has to notice that the window is gone.
  EXPECT_FALSE(w.PostTraceRequest());
}

TEST(TraceBasis, CopyingARequestLeavesThePeriod) {
  TTraceMode a;
  a.Source1 = 3;
  a.Running = 1;
  a.SamplePeriod = 2.5;
  TTraceMode b;
  b.SamplePeriod = 7.0;
  // Assignment copies the other fields checked here, but b keeps its own 7.0 instead of taking
  // 2.5. Code that wants the period must copy it separately.
  b = a;
  EXPECT_EQ(b.Source1, 3);
  EXPECT_TRUE(b.IsRunning());
  EXPECT_EQ(b.SamplePeriod, 7.0);
  TTraceMode c;
  EXPECT_EQ(c.Source2, 255);
  EXPECT_EQ(c.Buffer, 1);
  EXPECT_EQ(c.Sampletime, 1);
  EXPECT_FALSE(c.HasSamplePeriod());
}

}  // namespace
