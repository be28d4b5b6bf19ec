// simcontroller --ports <dir> --com <n> --nodes 1,2,3 [--baud 9600] [--speed]
// Serves a simulated drive line on a pseudo-terminal linked as <dir>/com<n>
// until SIGTERM or SIGINT, then removes the link.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "simserial/SerialController.h"

namespace {
void Usage() {
  std::fprintf(stderr, "usage: simcontroller --ports <dir> --com <n> --nodes 1,2,3 [--baud 9600] [--speed]\n");
}
}  // namespace

int main(int argc, char** argv) {
  std::string ports;
  int com = 0, baud = 0;
  bool speed = false;
  std::vector<int> nodes{1};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--ports") ports = next();
    else if (a == "--com") com = std::atoi(next().c_str());
    else if (a == "--baud") baud = std::atoi(next().c_str());
    else if (a == "--speed") speed = true;
    else if (a == "--nodes") {
      nodes.clear();
      std::stringstream ss(next());
      std::string item;
      while (std::getline(ss, item, ','))
        if (!item.empty()) nodes.push_back(std::atoi(item.c_str()));
    } else {
      Usage();
      return 2;
    }
  }
  if (ports.empty() || com < 1 || com > 36 || nodes.empty()) {
    Usage();
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts

  sim::SerialController line;
  line.SetNodes(nodes, speed ? sim::NodeKind::SpeedController : sim::NodeKind::MotionController);
  line.SetBaud(baud);
  line.SetCheckProgramLines(true);  // like a real controller: unknown program lines are refused
  if (!line.Open()) {
    std::fprintf(stderr, "simcontroller: cannot open a pseudo-terminal\n");
    return 1;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(ports, ec);
  const fs::path link = fs::path(ports) / ("com" + std::to_string(com));
  fs::remove(link, ec);
  fs::create_symlink(line.SlavePath(), link, ec);
  if (ec) {
    std::fprintf(stderr, "simcontroller: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
    return 1;
  }
  line.Start();
  std::printf("%s\n", line.SlavePath().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  line.Stop();
  // Only our own link: a later instance may have taken the name over.
  if (fs::read_symlink(link, ec) == fs::path(line.SlavePath())) fs::remove(link, ec);
  return 0;
}
