// Downloads a 50 MB setup from the loopback test server with the updater's
// own client and with curl, alternating, and reports both rates, their
// ratio (goal: at least 80 %) and how often the progress bar was updated
// (goal: at most 20 times a second).
// Usage: patchwell_download_bench [rounds] [megabytes]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestHttpServer.h"
#include "engine/Updater.h"

// Serves a generated file from an in-process HTTP server and times its download, first through the
// updater and then through a spawned curl, in each round. A fresh observer per round records the
// progress calls, and main keeps their sum and the smallest gap. The medians of both rate lists
// decide the exit code.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Counter : public patchwell::TObserverProgress {
 public:
  void SetProgress(int percent) override {
    const auto now = Clock::now();
    // The first call has no predecessor, so it only sets the start of the next gap.
    if (calls > 0 && percent < 100) shortest = std::min(shortest, std::chrono::duration<double>(now - last).count());
    last = now;
    ++calls;
  }
  int calls = 0;
  double shortest = 1e9;  // seconds between two updates
  Clock::time_point last;
};

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Blocks until curl exits, so the caller's timing includes process start-up. With -f an HTTP error
// status gives a non-zero exit code and counts as failure.
bool RunCurl(const std::string& url, const std::string& out) {
  const char* argv[] = {"curl", "-s", "-f", "-o", out.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const int mb = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
  // A megabyte here is 2^20 bytes: 50 gives 52,428,800 bytes. The rates below divide the same mb
  // by seconds.
  std::string data(static_cast<std::size_t>(mb) << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);

  ptest::TestHttpServer server;
  const std::string dir = "/OnlineUpdates/Zorvan4/";
  server.SetFile(dir + "Setup.bin", data);
  // The process id keeps the files of concurrent runs apart.
  const std::string tmp = (std::filesystem::temp_directory_path() / ("patchwell-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(tmp);

  std::vector<double> own, curl;
  int calls = 0;
  double shortest = 1e9;
  for (int r = 0; r < rounds; ++r) {
    patchwell::TUpdater u;
    Counter counter;
    u.SetServer(server.HostPort(), dir);
    u.SetConnection("127.0.0.1", std::to_string(server.Port()));
    u.SetObserver(&counter);
    auto t0 = Clock::now();
    const int64_t n = u.ReceiveFile(dir + "Setup.bin", tmp + "/own.bin", nullptr);
    auto t1 = Clock::now();
    // A short transfer must fail here, because the rate assumes that all mb megabytes arrived.
    if (n != static_cast<int64_t>(data.size())) {
      fprintf(stderr, "own client failed: %lld\n", static_cast<long long>(n));
      return 1;
    }
    own.push_back(mb / Seconds(t0, t1));
    calls += counter.calls;
    shortest = std::min(shortest, counter.shortest);

    t0 = Clock::now();
    if (!RunCurl("http://" + server.HostPort() + dir + "Setup.bin", tmp + "/curl.bin")) {
      fprintf(stderr, "curl failed\n");
      return 1;
    }
    t1 = Clock::now();
    curl.push_back(mb / Seconds(t0, t1));
  }
  std::filesystem::remove_all(tmp);
  // Sorts its own copy. An even count takes the upper middle value, so 4 rounds give the third
  // smallest; rounds is at least 1, so v is never empty.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double o = median(own), c = median(curl);
  // The last update is the final 100 %, sent however soon after the one before.
  printf("download %d MB x %d rounds (median)\n", mb, rounds);
  printf("  Patchwell client: %8.1f MB/s\n", o);
  printf("  curl:             %8.1f MB/s\n", c);
  printf("  ratio:            %8.1f %%  (goal >= 80 %%)  %s\n", 100 * o / c, o >= 0.8 * c ? "ok" : "BELOW GOAL");
  // The peak rate is the inverse of the shortest gap: 0.05 s gives 20 a second.
  printf("  progress updates: %d in %d rounds; shortest gap %.0f ms, at most %.1f a second  (goal <= 20/s)\n",
         calls, rounds, shortest * 1000, 1 / shortest);
  // Only the ratio sets the exit code; the update rate is just printed. 2 means a missed goal, 1 a
  // failed download.
  return o >= 0.8 * c ? 0 : 2;
}
