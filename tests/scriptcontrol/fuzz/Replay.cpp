// Runs every saved fuzz input through the parser and then the engine with a
// short time-out answered "end", so a crash or hang on any of them fails ctest.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "scriptcontrol/ScriptControl.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
    return 2;
  }
  int files = 0;
  for (int k = 1; k < argc; ++k) {
    QDir dir(QString::fromLocal8Bit(argv[k]));
    const auto entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& fi : entries) {
      QFile f(fi.absoluteFilePath());
      if (!f.open(QIODevice::ReadOnly)) continue;
      QByteArray data = f.readAll();
      QString text = QString::fromUtf8(data);
      vbs::CompileOnly(text);
      vbs::ScriptControl sc;
      sc.SetTimeout(200);
      sc.SetTimeoutHandler([] { return vbs::TimeoutChoice::End; });
      sc.SetObjectFactory([](const QString& id) -> std::shared_ptr<vbs::IDispatchLike> {
        if (id.compare(QLatin1String("Scripting.Dictionary"), Qt::CaseInsensitive) == 0) return nullptr;  // the real one
        return std::make_shared<vbs::SimpleDispatch>("Replay");
      });
      // no dialogs: MsgBox and InputBox answer through the dialog log's defaults
      if (sc.AddCode(text)) sc.Run("Main", {});
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
