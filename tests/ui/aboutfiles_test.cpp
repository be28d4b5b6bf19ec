// "Info..." reads the version of every component of the program folder:
// components that are no regular files neither hold up the window nor keep
// the box from showing the others' versions.
#include <QTreeWidget>

#include "HostileFile.h"
#include "ModalAnswer.h"
#include "UiFixture.h"
#include "ui/AboutForm.h"

namespace {

TEST_F(UiTest, TheAboutBoxReadsNoComponentThatIsNoRegularFile) {
  std::filesystem::create_directories(programDir);
  ASSERT_TRUE(ztest::MakeHostileFile(programDir + "Firmora.so", ztest::Hostile::Fifo));
  ASSERT_TRUE(ztest::MakeHostileFile(programDir + "Flashlink.so", ztest::Hostile::DevZero));
  ASSERT_TRUE(ztest::MakeHostileFile(programDir + "Scopelane.so", ztest::Hostile::Folder));
  std::ofstream(programDir + "Gainpilot.so", std::ios::binary) << std::string("junk\0ZVERSIONINFO:1.2.3.4\0", 27);
  MakeForm();
  QStringList versions;
  {
    ztest::FifoWatchdog watchdog(programDir + "Firmora.so", 30000);
    QString title;
    // (No meta-object of its own: found by its C++ type.)
    ztest::ModalAnswer answer(
        "the about box", [](QWidget* w) { return dynamic_cast<TAboutForm*>(w) != nullptr; },
        [&](QWidget* w) {
      auto* about = dynamic_cast<TAboutForm*>(w);
      title = about->windowTitle();
      for (int i = 0; i < about->List()->topLevelItemCount(); ++i)
        versions << about->List()->topLevelItem(i)->text(0) + "=" + about->List()->topLevelItem(i)->text(1);
      about->accept();
    });
    ui()->HelpInfo1->trigger();
    EXPECT_FALSE(watchdog.Fired()) << "reading a component held up the window";
    EXPECT_TRUE(answer.Wait()) << "the about box was shown and closed";
    EXPECT_EQ(title, QString::fromUtf8("Info über Axiscope"));
  }
  for (const char* expected : {"Firmora.dll=", "Flashlink.dll=", "Scopelane.bpl=", "Gainpilot.bpl=1.2.3.4"})
    EXPECT_TRUE(versions.contains(QString::fromLatin1(expected))) << expected << ": " << versions.join("|").toStdString();
}

}  // namespace
