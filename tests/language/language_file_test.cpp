// The language module as a file: read like the program's other 8-bit text
// files (Windows-1252, or UTF-8 after a byte-order mark), through the safe
// reader, so that a module that is no regular file or is far too large is
// named in a box and the program goes on in German.
#include <sys/stat.h>

#include <QFile>
#include <filesystem>
#include <fstream>

#include "UiFixture.h"
#include "core/MainStrings.h"
#include "platform/StringTable.h"
#include "ui/Language.h"

namespace fs = std::filesystem;

namespace {

class LanguageFile : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    folder = env->Root() + "/module/";
    fs::create_directories(folder);
    zlang::SetProgramFileForTests(QString::fromStdString(folder + "Zorvan4"));
  }
  void TearDown() override {
    UiTest::TearDown();
    zlang::SetProgramFileForTests(QString());
    zlang::LoadNewResourceModule(zlang::kGerman);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder + name, std::ios::binary) << bytes;
  }
  std::string folder;
};

// The box a missing help file gives (string 72) shows the module's text.
TEST_F(LanguageFile, EightBitAndUtf8ModulesReadAsWritten) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Windows-1252", "72=Datei '%s' fehlt: 5 \x80, caf\xE9, 20 \xB0" "C\n"},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" "72=Datei '%s' fehlt: 5 \xE2\x82\xAC, caf\xC3\xA9, 20 \xC2\xB0" "C\n"},
  };
  for (const auto& c : cases) {
    Write("Zorvan4.EN", c.bytes);
    zlang::LoadNewResourceModule(zlang::kGerman);
    MakeForm({"/ENG"});
    ui()->HelpVBScript1->trigger();
    ASSERT_FALSE(env->MessageTexts().isEmpty()) << c.name;
    EXPECT_EQ(env->MessageTexts().back().toStdString(), "Datei 'vbs55.chm' fehlt: 5 €, café, 20 °C") << c.name;
    DestroyForm();
  }
}

TEST_F(LanguageFile, AModuleThatIsNoFileToReadIsNamedAndGermanStays) {
  const struct {
    const char* name;
    const char* file;  // the file that cannot be read
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"a FIFO", "Zorvan4.EN", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "keine gewöhnliche Datei"},
      {"a link to /dev/zero", "Zorvan4.EN", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "keine gewöhnliche Datei"},
      {"a folder", "Zorvan4.EN", [](const std::string& p) { fs::create_directory(p); }, "Verzeichnis"},
      {"larger than the cap", "Zorvan4.EN",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "14=No node\n" << std::string(zplat::kMaxLanguageModuleBytes, '#');
       },
       "größer als 4 MB"},
      {"window texts in a FIFO", "Zorvan4.EN.qm", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "keine gewöhnliche Datei"},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (std::string(c.file) != "Zorvan4.EN") Write("Zorvan4.EN", "14=No drive node found!\n");
    ASSERT_NO_FATAL_FAILURE(c.make(folder + c.file)) << c.name;
    zlang::LoadNewResourceModule(zlang::kGerman);
    zplat::ClearDialogLog();
    MakeForm({"/ENG"});
    EXPECT_EQ(env->MessageTexts().size(), 1) << c.name << ": " << env->MessageTexts().join("|").toStdString();
    const QString box = env->MessageTexts().value(0);
    EXPECT_TRUE(box.contains(QString::fromStdString(folder + c.file)) && box.contains(QString::fromUtf8(c.reason)))
        << c.name << ": " << box.toStdString();
    EXPECT_EQ(ui()->MenuDatei->title(), "&Datei") << c.name;
    DestroyForm();
  }
}

}  // namespace
