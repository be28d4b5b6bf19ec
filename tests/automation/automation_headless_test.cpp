// Another program creates an automation object on a session bus of its own
// where no display can be reached: the bus starts the registered program
// with "/Automation", and that server must come up and serve the client.
#include <gtest/gtest.h>

#include <QProcess>

#include "AutomationBus.h"
#include "TestEnv.h"

TEST(AutomationWithoutDisplay, TheServerTheBusStartsServesItsClient) {
  // No display at all, and one that is named but gone (no X server there).
  for (const char* display : {"", ":97"}) {
    SCOPED_TRACE(std::string("DISPLAY=") + display);
    ztest::TestEnv env;
    ZorvanUnderTest zorvan(env);  // COM1 with the simulated controller of simprot
    ASSERT_EQ(zorvan.Run({"/REGSERVER"}), 0);

    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(name);
    if (*display) e.insert("DISPLAY", display);
    e.insert("ZORVAN_DIALOG_LOG", QString::fromStdString(env.Path("dialogs.log")));
    e.insert("SIMPROT_LOG", QString::fromStdString(env.Path("simprot.log")));
    QProcess session;
    session.setProcessEnvironment(e);
    // The bus and the programs it starts write their log to this stderr.
    session.start("dbus-run-session", {"--", HEADLESS_CLIENT});
    ASSERT_TRUE(session.waitForStarted(ztest::kWaitMs));
    const bool finished = session.waitForFinished(120000);
    if (!finished) session.kill();
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    const QString err = QString::fromUtf8(session.readAllStandardError());
    ASSERT_TRUE(finished) << out.toStdString() << err.toStdString();
    EXPECT_EQ(session.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("answer=OK:VER")) << out.toStdString();
    EXPECT_TRUE(out.contains("ended=1")) << "the server ends with its last object";
    EXPECT_TRUE(err.contains("Zorvan4: no display: the automation server runs with its windows offscreen"))
        << err.toStdString();
  }
}
