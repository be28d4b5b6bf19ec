#pragma once
// The trace window's host interface. A controller-type plug-in creates the
// trace window by the class name "TTraceForm" from the platform class
// registry, fills its lists, hands it the main window's handle and drives it
// through the virtual operations below; the window asks for data by posting
// WM_USER+21 (wParam 0, lParam 0) to that handle. Hosts call the operations
// by their position, so their order after QMainWindow's is binding: do not
// reorder, insert or remove any.
//
// Texts are the program's 8-bit strings (Windows-1252).
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "shared/TraceMode.h"

#define TRACEBASE_API __attribute__((visibility("default")))

class QLabel;
class QStatusBar;

// Host array elements handed to SetCurveTypes / SetTriggerModes. The window
// copies the texts; the host keeps its array. A null text counts as "".
struct TCurveTypeEntry {
  int32_t code;
  const char* name;
  const char* unit;
};
struct TTriggerModeEntry {
  int32_t code;
  const char* name;
};

// One signal the host offers for plotting.
struct TCurveType {
  int32_t code = 0;
  std::string name;  // curve boxes, legend, CSV header
  std::string unit;  // Y axis title
};
// One controller trigger mode the host offers.
struct TTriggerMode {
  int32_t code = 0;
  std::string name;
};

// An owning, unsorted list that accepts duplicates: item text = the entry's
// name, item object = the entry. Clearing frees the entries last to first.
template <typename T>
class TOwningNameList {
 public:
  TOwningNameList() = default;
  ~TOwningNameList() { Clear(); }
  TOwningNameList(const TOwningNameList&) = delete;
  TOwningNameList& operator=(const TOwningNameList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Name of item i ("" outside the list).
  std::string Strings(int i) const { return InRange(i) ? items_[static_cast<std::size_t>(i)]->name : std::string(); }
  // Entry of item i (nullptr outside the list).
  T* Objects(int i) const { return InRange(i) ? items_[static_cast<std::size_t>(i)].get() : nullptr; }
  // Index of the first item with that name, -1 when none.
  int IndexOf(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<std::size_t>(i)]->name == name) return i;
    return -1;
  }
  int Add(std::unique_ptr<T> entry) {
    items_.push_back(std::move(entry));
    return Count() - 1;
  }
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }

 private:
  bool InRange(int i) const { return i >= 0 && i < Count(); }
  std::vector<std::unique_ptr<T>> items_;
};

using TCurveTypeList = TOwningNameList<TCurveType>;
using TTriggerModeList = TOwningNameList<TTriggerMode>;

class TRACEBASE_API TTraceBasisForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TTraceBasisForm(QWidget* owner = nullptr);
  ~TTraceBasisForm() override;

  // ---- the operations, in slot order (plug-ins built against this order) ----
  // Panel 0 / 1 := the value in decimal.
  virtual void ShowValue1(int32_t value);
  virtual void ShowValue2(int32_t value);
  // Panel 1 := "".
  virtual void ClearValue2();
  // Panel 2 := text.
  virtual void ShowTriggerState(const std::string& text);
  // Panel 3 := "Tm=" + ms with one decimal + "ms".
  virtual void ShowSampleTime(float ms);
  // Stores the handle that receives WM_USER+21; the trace window also
  // re-initialises itself when reset is set.
  virtual void SetHostWindow(ZHWND host, bool reset);
  // Fills the host's record (integers, flag and the sample period).
  virtual void GetTraceMode(TTraceMode& mode) = 0;
  // One sample from the host; (0, 0, 0) is the host's time-out mark.
  virtual void NewSample(int32_t value1, int32_t value2, int32_t timeCode) = 0;
  // Clear the list and append one entry per element, in array order.
  // A null array or a count below 1 leaves the list empty.
  virtual void SetCurveTypes(const TCurveTypeEntry* types, int32_t count);
  virtual void SetTriggerModes(const TTriggerModeEntry* modes, int32_t count);
  // Range setters of the trace window; they throw std::exception
  // (zplat-style runtime errors) to the host for values out of range.
  virtual void SetTriggerDelayMax(int32_t max) = 0;
  virtual void SetBufferRange(int32_t min, int32_t max) = 0;
  virtual void SetSampleTimeRange(int32_t min, int32_t max) = 0;
  // Milliseconds per sample-time unit.
  virtual void SetSampleTime(float msPerUnit) = 0;
  // The controller reported a trigger event.
  virtual void TriggerEvent(int32_t triggerMode) = 0;

  // ---- non-virtual helpers for the trace window ----
  QStatusBar* StatusBar() const { return statusBar_; }
  QLabel* Panel(int index) const;
  QString PanelText(int index) const;
  ZHWND HostWindow() const { return hostWindow_; }
  TCurveTypeList& CurveTypes() { return curveTypes_; }
  TTriggerModeList& TriggerModes() { return triggerModes_; }
  // Posts WM_USER+21 (0, 0) to the host; false when no live handle is set.
  bool PostTraceRequest() const;

  static constexpr int kPanelWidths[4] = {60, 60, 200, 85};

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void SetPanelText(int index, const QString& text);
  void LayoutPanels();

 private:
  // Fields in this order: status bar, host handle, the two lists.
  QStatusBar* statusBar_ = nullptr;
  ZHWND hostWindow_ = 0;
  TCurveTypeList curveTypes_;
  TTriggerModeList triggerModes_;
  QLabel* panels_[4] = {};
};
