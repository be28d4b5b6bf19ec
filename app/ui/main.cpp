// Zorvan4: the program entry.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/AutomationServer.h"
#include "core/ZorvanApp.h"
#include "ui/AutomationWindow.h"
#include "ui/MainWindowBus.h"

#include "platform/Dialogs.h"
#include "platform/VersionMarker.h"
#include "ui/AboutForm.h"
#include "ui/Language.h"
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
  // The automation server's start-up comes first: the registration
  // switches only register or unregister and end the program. They need no
  // display, so they are read before the windowed application exists.
  QStringList rawArgs;
  for (int i = 1; i < argc; ++i) rawArgs << QString::fromLocal8Bit(argv[i]);
  const zauto::TAutomationSwitches sw = zauto::ParseAutomationSwitches(rawArgs);
  if (sw.RegServer || sw.UnregServer) {
    QCoreApplication core(argc, argv);
    QString error;
    const bool ok = sw.RegServer ? zauto::RegisterServer(QCoreApplication::applicationFilePath(), &error)
                                 : zauto::UnregisterServer(&error);
    if (!ok) std::fprintf(stderr, "Zorvan4: %s\n", qPrintable(error));
    return ok ? 0 : 1;
  }
  const bool forAutomation = sw.Automation || sw.Embedding;
  // A server that the bus starts where no display can be reached (none at
  // all, or one that is gone: a session of its own, a remote shell) still
  // serves its clients: its windows go to the offscreen platform instead of
  // ending the program at once.
  const bool choosePlatform = forAutomation && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (choosePlatform) {
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool waylandFirst = qgetenv("XDG_SESSION_TYPE") == "wayland";
    QByteArray platforms;
    if (wayland && waylandFirst) platforms += "wayland;";
    if (x11) platforms += "xcb;";
    if (wayland && !waylandFirst) platforms += "wayland;";
    qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
  }
  TApplication app(argc, argv);
  if (choosePlatform) {
    // Programs it starts get the surroundings it was given.
    qunsetenv("QT_QPA_PLATFORM");
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
      std::fprintf(stderr, "Zorvan4: no display: the automation server runs with its windows offscreen\n");
  }
  // A normal start registers again (the current path), silently.
  if (!forAutomation) zauto::RegisterServer(QCoreApplication::applicationFilePath());
  std::unique_ptr<TMainFormAutomation> automationWindow;
  auto server = std::make_unique<zauto::TAutomationServer>(
      [] {
        auto object = CreateProgramVexcomObject();
        object->SetOutsideClient(true);
        return object;
      },
      forAutomation);
  QString busError;
  if (!server->Start(&busError)) std::fprintf(stderr, "Zorvan4: automation server: %s\n", qPrintable(busError));
  try {
    app.setApplicationName(QStringLiteral("Zorvan4"));
    app.setQuitOnLastWindowClosed(false);
    // The language module of the locale value is loaded before any window.
    zlang::LoadStartupModule();
    SplashForm = new TSplashForm();
    SplashForm->SetStatus(QStringLiteral("Loading..."));
    zplat::SetApplicationTitle(QString::fromUtf8(kTitle));
    TMainForm form(QApplication::arguments().mid(1));
    TFileCopyAnim fileCopyAnim;
    form.setProperty("QuitOnClose", true);
    automationWindow = std::make_unique<TMainFormAutomation>(&form);
    SetProgramAutomationWindow(automationWindow.get());
    // Started for automation: the last outside object released ends the
    // program through the normal closing path.
    server->SetLastReleaseHandler([&form] { form.close(); });
    TMainWindowBus windowBus(&form);
    windowBus.Publish();
    form.ShowFirstTime();
    app.exec();
    // Objects die before the window they use.
    server.reset();
    SetProgramAutomationWindow(nullptr);
    automationWindow.reset();
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}
