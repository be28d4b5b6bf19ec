// Patchwell: looks for a newer setup on the update server, downloads it,
// closes the running main program and starts the setup.
#include <QApplication>
#include <QThread>
#include <exception>

#include "TMainForm.h"
#include "platform/Dialogs.h"
#include "platform/VersionMarker.h"

ZORVAN_VERSION_MARKER(PATCHWELL_VERSION);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zplat::SetApplicationTitle(QStringLiteral("Patchwell"));
  try {
    patchwell::TMainForm form;
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.compare(QLatin1String("-check"), Qt::CaseInsensitive) == 0) {
      form.RunSilentCheck();
      return 0;
    }
    if (mode.compare(QLatin1String("-update"), Qt::CaseInsensitive) == 0) {
      form.show();
      form.ButtonCheckUpdatesClick();
      return 0;
    }
    if (mode.compare(QLatin1String("-cleanup"), Qt::CaseInsensitive) == 0) {
      // Gives the setup that started us time to end.
      for (int i = 0; i < 100; ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
      }
      form.CleanUpOldFiles(std::string());
      return 0;
    }
    form.show();
    return app.exec();
  } catch (const std::exception& e) {
    zplat::MessageBox(QString::fromLocal8Bit(e.what()), zplat::MsgIcon::Error);
    return 1;
  }
}
