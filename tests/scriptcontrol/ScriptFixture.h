#pragma once
// A control with a recording host object "T": T.P value appends the value
// as text to the output; every call to "MC" is recorded.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "scriptcontrol/ScriptControl.h"

namespace vbstest {

inline QString Show(const vbs::Variant& v) {
  if (v.IsNull()) return QStringLiteral("<Null>");
  if (v.IsEmpty()) return QStringLiteral("<Empty>");
  if (v.IsArray()) return QStringLiteral("<Array>");
  if (v.IsObject()) return v.ObjVal() ? QStringLiteral("<Object>") : QStringLiteral("<Nothing>");
  try {
    return v.ToString();
  } catch (...) {
    return QStringLiteral("<?>");
  }
}

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = std::make_shared<vbs::SimpleDispatch>("Test.Host", "TestHost");
    t->Add("P", {vbs::SimpleDispatch::Arg::Variant}, [this](std::vector<vbs::Variant>& a) {
      out << Show(a[0]);
      return vbs::Variant();
    });
    host = t;
    sc.OnError = [this] { ++errors; };
    ASSERT_TRUE(sc.AddObject("T", host));
  }

  // Global code: output joined by "|", or "!number@line:col" appended on error.
  QString Exec(const QString& code) {
    out.clear();
    bool ok = sc.AddCode(code);
    QString r = out.join('|');
    if (!ok) {
      if (!r.isEmpty()) r += '|';
      r += QString("!%1@%2:%3").arg(sc.Error().Number).arg(sc.Error().Line).arg(sc.Error().Column);
    }
    return r;
  }
  // Loads the code and runs Main.
  QString RunMain(const QString& code) {
    out.clear();
    bool ok = sc.AddCode(code) && sc.Run("Main", {});
    QString r = out.join('|');
    if (!ok) {
      if (!r.isEmpty()) r += '|';
      r += QString("!%1@%2:%3").arg(sc.Error().Number).arg(sc.Error().Line).arg(sc.Error().Column);
    }
    return r;
  }

  vbs::ScriptControl sc;
  std::shared_ptr<vbs::IDispatchLike> host;
  QStringList out;
  int errors = 0;
};

struct Case {
  const char* name;
  const char* code;
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

}  // namespace vbstest
