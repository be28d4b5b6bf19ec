// The program itself started with "/ENG" and then "/DEU": its message box
// comes in the language asked for (every box is logged by the program).
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>

#include "TestEnv.h"
#include "core/ZorvanApp.h"
#include "platform/Registry.h"

namespace {

class LanguageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("ZORVAN_DIST"), nullptr);
    program = ztest::DistFile("Zorvan4");
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
    // No port: the start finds nothing and shows no box of its own.
    zplat::TRegistry u(zplat::RegRoot::CurrentUser);
    u.OpenKey(kSettingsKey, true);
    u.WriteString("Connection\\COM1", "ScanMin", "1");
    u.WriteString("Connection\\COM1", "ScanMax", "1");
    script = QString::fromStdString(env.Path("nomain.vbs"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MsgBox \"no procedure here\"\r\n");
  }
  // Runs the program until its box is logged, then ends it; the log.
  QString BoxShownBy(const QStringList& switches) {
    const QString log = QString::fromStdString(env.Path("dialogs.log"));
    QFile::remove(log);
    QProcess p;
    p.setProcessEnvironment(ztest::ProgramEnvironment(log));
    p.start(program, switches + QStringList{"/RUN:" + script});
    EXPECT_TRUE(p.waitForStarted(ztest::kWaitMs));
    QString text;
    ztest::WaitFor(
        [&] {
          QFile f(log);
          if (f.open(QIODevice::ReadOnly)) text = QString::fromUtf8(f.readAll());
          return text.contains(QLatin1String("SUB MAIN"));
        });
    p.terminate();
    if (!p.waitForFinished(ztest::kWaitMs)) {
      p.kill();
      p.waitForFinished(ztest::kWaitMs);
    }
    return text;
  }
  ztest::TestEnv env;
  QString program, script;
};

TEST_F(LanguageRun, EnglishThenGermanAgain) {
  const QString english = BoxShownBy({"/ENG"});
  EXPECT_TRUE(english.contains(QStringLiteral("No VBScript named \"SUB MAIN\" entered!"))) << english.toStdString();
  const QString german = BoxShownBy({"/DEU"});
  EXPECT_TRUE(german.contains(QStringLiteral("Kein VBScript mit Namen \"SUB MAIN\" eingegeben!"))) << german.toStdString();
}

}  // namespace
