// Zorvan4: the program entry.
#include <QApplication>
#include <exception>

#include "platform/Dialogs.h"
#include "platform/VersionMarker.h"
#include "ui/TMainForm.h"

ZORVAN_VERSION_MARKER("4.0.0.1");

namespace {
const char* const kTitle = "KESTROWAN Axiscope 4";

void ShowException(const QString& text) {
  zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK);
}

// An exception that reaches the event loop is shown, and the program goes on.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
      ShowException(QString());
    }
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  try {
    app.setApplicationName(QStringLiteral("Zorvan4"));
    app.setQuitOnLastWindowClosed(false);
    zplat::SetApplicationTitle(QString::fromUtf8(kTitle));
    TMainForm form(QApplication::arguments().mid(1));
    form.setProperty("QuitOnClose", true);
    form.ShowFirstTime();
    app.exec();
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}
