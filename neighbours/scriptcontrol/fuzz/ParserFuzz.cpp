// libFuzzer target: any bytes as script text through the lexer and parser,
// and through the engine with a short time-out that always ends the run.
// Build with -DZORVAN_SCRIPT_FUZZ=ON and clang; run with the saved inputs
// of tests/scriptcontrol/corpus as the seed corpus.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "scriptcontrol/ScriptControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  vbs::CompileOnly(text);
  vbs::ScriptControl sc;
  sc.SetTimeout(20);
  sc.SetTimeoutHandler([] { return vbs::TimeoutChoice::End; });
  // CreateObject gives inert objects (the Dictionary excepted), so no input touches files
  sc.SetObjectFactory([](const QString& id) -> std::shared_ptr<vbs::IDispatchLike> {
        if (id.compare(QLatin1String("Scripting.Dictionary"), Qt::CaseInsensitive) == 0) return nullptr;  // the real one
        return std::make_shared<vbs::SimpleDispatch>("Fuzz");
      });
  // no dialogs in the fuzzer: boxes would wait for a person
  if (!text.contains(QLatin1String("msgbox"), Qt::CaseInsensitive) &&
      !text.contains(QLatin1String("inputbox"), Qt::CaseInsensitive)) {
    if (sc.AddCode(text)) sc.Run("Main", {});
  }
  return 0;
}
