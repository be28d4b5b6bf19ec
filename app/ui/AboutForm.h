#pragma once
// The splash screen, the about box and the file-copy dialog.
#include <QDialog>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTreeWidget;

// Shown during start-up; its status label is the progress display of the
// start-up connection and node scan while it exists.
class TSplashForm : public QWidget {
 public:
  explicit TSplashForm(QWidget* owner = nullptr);
  // Sets the status text and repaints at once, without handling events.
  void SetStatus(const QString& text);
  QString Status() const;
  bool HasPicture() const { return hasPicture_; }

 private:
  QLabel* status_;
  bool hasPicture_ = false;
};
// The splash screen while it exists, else none.
extern TSplashForm* SplashForm;

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* owner);
  QTreeWidget* List() const { return list_; }
  QString VersionText() const;
  // The entries the box lists, in order, as full paths.
  static QStringList Components(const QString& programFile, const QString& programDir, const QString& firmwareDir);
  // The newest firmware image's file name in the folder (by a plain
  // character comparison of the version texts); the version part is empty
  // when none matches.
  static QString NewestFirmwareName(const QString& firmwareDir);
  static const char* FirmwarePartNumber();

 private:
  QTreeWidget* list_;
  QLabel* version_;
};

class TFileCopyAnim : public QDialog {
 public:
  explicit TFileCopyAnim(QWidget* owner = nullptr);
  void ButtonAbbrechenClicked();
};
