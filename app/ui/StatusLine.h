#pragma once
// The main window's status bar: six panels, or one text over the whole
// width (hints, scan progress).
#include <QStatusBar>
#include <array>

class QLabel;
class QStackedWidget;

class TStatusLine : public QStatusBar {
  Q_OBJECT
 public:
  static constexpr int kPanels = 6;
  explicit TStatusLine(QWidget* parent = nullptr);
  QString PanelText(int panel) const;
  void SetPanelText(int panel, const QString& text);
  void SetSimplePanel(bool on);
  bool SimplePanel() const;
  void SetSimpleText(const QString& text);
  QString SimpleText() const;

 private:
  QStackedWidget* stack_;
  std::array<QLabel*, kPanels> panels_{};
  QLabel* simple_;
};
