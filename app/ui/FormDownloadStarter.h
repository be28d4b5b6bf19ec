#pragma once
// The firmware-download starter: the user chooses a firmware image (*.s)
// for the node the program is connected to; the firmware-download library
// (Firmora, from the program folder) does the download.
//
// Beyond the plain flow:
// - The library is loaded from the program folder by absolute path only.
// - An image whose text form exceeds the 300,000-byte buffer is refused
//   with a message before the library is loaded.
// - During the download the dialog stays shown but disabled, so the main
//   window stays blocked while the library processes events.
// - The "older firmware" flag starts false.
#include <QDialog>
#include <QString>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

class TFormDownloadStarter : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 60;
  static constexpr int kBufferSize = 300000;
  // The maker's part number that bootloader images' names begin with.
  static constexpr const char* kBootloaderPartNumber = "KWB40110050";

  TFormDownloadStarter(QWidget* owner, int nodeNr, bool isCan, bool fullDownloadAllowed);

  void ButtonLoadFirmwareClick();
  void ButtonStartClick();
  void ButtonCancelClick();
  void ButtonHelpClick();
  void reject() override;

  QString Heading() const { return heading_; }
  QString FirmwareFile() const { return firmwareFile_; }
  // Newest bootloader image in <firmware folder>/BL ("" = none); versions compare as text.
  static QString NewestBootloader(const QString& firmwareDir);
  // The file's lines, each ended by CR LF. Only a regular file of at most
  // kBufferSize bytes is read (its text form is no shorter); false with a
  // message for the user in `error`.
  static bool ReadAsCrLfText(const QString& path, std::vector<unsigned char>& out, QString& error);
  // The message for a result code; `fromCheck` selects the compatibility check's table.
  static QString ResultText(int code, bool fromCheck);

  QPushButton* ButtonLoadFirmware;
  QCheckBox* CheckBoxFullDownload;
  QLabel* StaticText1;
  QLabel* StaticText2;
  QPushButton* ButtonStart;
  QPushButton* ButtonCancel;
  QPushButton* ButtonHelp;

 private:
  bool TooLarge(const QString& path, const std::vector<unsigned char>& text);
  int nodeNr_;
  QString heading_;
  QString firmwareFile_;
  bool running_ = false;
};
