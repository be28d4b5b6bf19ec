// Settings files at scale. Prints, best of a few runs:
//   parse   - 80,000 values in one key, read cold (goal: under 100 ms)
//   start   - the main window constructed and shown on a 50 MB settings
//             file (goal: under 2 s)
//   close   - the window closed: the settings written (goal: one replace;
//             another process's write during the run makes it read and
//             parse the file again before it merges)
// and checks that a value another process wrote during the run survives
// the close. Usage: bench_settings [megabytes, default 50]
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/Records.h"
#include "core/ZorvanApp.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "ui/TMainForm.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBigKeyValues = 80000;

std::string MakeDir(const std::string& root, const std::string& name) {
  const std::string d = root + "/" + name;
  fs::create_directories(d);
  return d;
}

// One key with many values, as a long-lived trace history would leave it.
void AppendBigKey(std::string& out, int values) {
  out += "[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\History]\n";
  for (int i = 0; i < values; ++i)
    out += "\"Entry" + std::to_string(i) + "\"=\"C:\\\\Messungen\\\\Lauf " + std::to_string(i) + ".csv\"\n";
}

std::string SettingsFile(std::size_t megabytes) {
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  out += "[HKEY_CURRENT_USER\\Software\\Kestrowan\\Axiscope\\4.0\\Preset]\n\"FirstSteps\"=\"0\"\n\n";
  AppendBigKey(out, kBigKeyValues);
  out += "\n";
  // The rest: keys of other programs, twenty values each.
  for (int k = 0; out.size() < megabytes * 1024 * 1024; ++k) {
    out += "[HKEY_CURRENT_USER\\Software\\Other Vendor\\Tool\\Key" + std::to_string(k) + "]\n";
    for (int v = 0; v < 20; ++v)
      out += "\"Value" + std::to_string(v) + "\"=\"some text of a foreign program " + std::to_string(k * 20 + v) + "\"\n";
    out += "\n";
  }
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 50;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string tmpl = (fs::temp_directory_path() / "zorvan-bench-settings-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  setenv("ZORVAN_PORTS_DIR", MakeDir(root, "ports").c_str(), 1);  // no serial ports: the start-up scan finds none
  setenv("XDG_CONFIG_HOME", MakeDir(root, "config").c_str(), 1);
  setenv("XDG_DATA_HOME", MakeDir(root, "data").c_str(), 1);
  setenv("ZORVAN_DIALOG_LOG", (root + "/dialogs.log").c_str(), 1);
  QApplication app(argc, argv);
  zplat::SetProgramDir(std::string(ZORVAN_DIST_DIR) + "/");

  // 1: 80,000 values in one key, each run on a file not seen before.
  std::string big = "Windows Registry Editor Version 5.00\n\n";
  AppendBigKey(big, kBigKeyValues);
  double parseMs = 1e30;
  bool found = true;
  for (int run = 0; run < 5; ++run) {
    const std::string dir = MakeDir(root, "parse" + std::to_string(run));
    WriteFile(dir + "/HKCU.reg", big);
    setenv("ZORVAN_REGISTRY_DIR", dir.c_str(), 1);
    QElapsedTimer t;
    t.start();
    zplat::TRegistry reg;
    found = found && reg.OpenKeyReadOnly("Software\\Kestrowan\\Axiscope\\4.0\\History") &&
            reg.ReadString("Entry79999").has_value();
    parseMs = std::min(parseMs, Ms(t));
  }
  std::printf("parse  : %d values in one key %8.1f ms (goal < 100 ms)%s\n", kBigKeyValues, parseMs,
              found ? "" : "  VALUE NOT FOUND");

  // 2-3: the window on a large settings file. A first start and close
  // leaves the file as a user's would be (every value of the program in
  // it); each measured start then reads that file from a folder of its own,
  // so nothing of it is known to the process yet.
  std::string settings = SettingsFile(megabytes);
  auto machine = [] {
    zplat::TRegistry m(zplat::RegRoot::LocalMachine);
    m.OpenKey(kSettingsKey, true);
    m.WriteString("Language", "DE");
  };
  {
    const std::string warm = MakeDir(root, "warm");
    setenv("ZORVAN_REGISTRY_DIR", warm.c_str(), 1);
    machine();
    WriteFile(warm + "/HKCU.reg", settings);
    ResetProgramRecords();
    auto form = std::make_unique<TMainForm>(QStringList{});
    form->show();
    QApplication::processEvents();
    form->close();
    form.reset();
    std::ifstream in(warm + "/HKCU.reg", std::ios::binary);
    settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  double startMs = 1e30, closeMs = 1e30;
  uint64_t stores = 0, reads = 0;
  bool survived = true;
  for (int run = 0; run < 3; ++run) {
    const std::string regDir = MakeDir(root, "registry" + std::to_string(run));
    setenv("ZORVAN_REGISTRY_DIR", regDir.c_str(), 1);
    machine();
    WriteFile(regDir + "/HKCU.reg", settings);
    ResetProgramRecords();
    const auto before = zplat::RegistryActivityCounters();
    QElapsedTimer t;
    t.start();
    auto form = std::make_unique<TMainForm>(QStringList{});
    form->show();
    QApplication::processEvents();
    startMs = std::min(startMs, Ms(t));
    const auto started = zplat::RegistryActivityCounters();
    reads = started.fileReads - before.fileReads;
    // Another process writes while the program runs.
    const pid_t pid = fork();
    if (pid == 0) {
      zplat::TRegistry r(zplat::RegRoot::CurrentUser);
      _exit(r.OpenKey(std::string(kSettingsKey) + "\\Update", true) && r.WriteString("UpdateAvailable", "1") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ini.ScriptTimeout += 1;  // something for the close to write
    t.restart();
    form->close();
    form.reset();
    closeMs = std::min(closeMs, Ms(t));
    stores = zplat::RegistryActivityCounters().stores - started.stores;
    zplat::TRegistry check(zplat::RegRoot::CurrentUser);
    survived = survived && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               check.OpenKeyReadOnly(std::string(kSettingsKey) + "\\Update") &&
               check.ReadString("UpdateAvailable") == std::optional<std::string>("1");
  }
  std::printf("start  : window shown on a %zu MB settings file %8.1f ms (goal < 2000 ms), %llu whole reads\n",
              settings.size() >> 20, startMs, static_cast<unsigned long long>(reads));
  std::printf("close  : settings written %8.1f ms, %llu replace(s) of the file (goal 1)\n", closeMs,
              static_cast<unsigned long long>(stores));
  std::printf("merge  : a value another process wrote during the run %s the close\n", survived ? "survived" : "was LOST at");
  std::error_code ec;
  fs::remove_all(root, ec);
  return found && survived && stores == 1 ? 0 : 2;
}
