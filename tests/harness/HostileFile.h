#pragma once
// Files a program must not read as it reads its own: a FIFO without a
// writer (opening it to read waits for ever), a link to /dev/zero (endless),
// a folder, and a regular file far larger than what it stands for.
//
// A reader that is held up by the FIFO is freed by a watchdog once its
// deadline has passed (it opens the FIFO to write and closes it again, so
// the reader sees an empty file); the test then fails, naming the file,
// instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace ztest {

enum class Hostile { Fifo, DevZero, Folder, TooLarge };

inline const char* HostileName(Hostile kind) {
  switch (kind) {
    case Hostile::Fifo: return "a FIFO";
    case Hostile::DevZero: return "a link to /dev/zero";
    case Hostile::Folder: return "a folder";
    case Hostile::TooLarge: return "too large";
  }
  return "";
}

// Puts such a file at path (replacing what is there). A too large file is
// `line` repeated to at least `bytes` bytes.
inline bool MakeHostileFile(const std::string& path, Hostile kind, std::size_t bytes = 0,
                            const std::string& line = "x\n") {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  fs::remove_all(path, ec);
  switch (kind) {
    case Hostile::Fifo: return mkfifo(path.c_str(), 0644) == 0;
    case Hostile::DevZero: return symlink("/dev/zero", path.c_str()) == 0;
    case Hostile::Folder: return fs::create_directory(path, ec);
    case Hostile::TooLarge: {
      std::string block;
      while (block.size() < 64 * 1024) block += line;
      std::ofstream f(path, std::ios::binary);
      for (std::size_t n = 0; n < bytes; n += block.size()) f << block;
      return static_cast<bool>(f);
    }
  }
  return false;
}

// Frees a reader held up by the FIFO at path after deadlineMs.
class FifoWatchdog {
 public:
  FifoWatchdog(std::string path, int deadlineMs) : path_(std::move(path)) {
    thread_ = std::thread([this, deadlineMs] {
      std::unique_lock<std::mutex> lock(m_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return stop_; })) return;
      fired_ = true;
      lock.unlock();
      const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
    });
  }
  ~FifoWatchdog() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    // A watchdog that is opening the FIFO right now needs a reader to end.
    if (Fired()) {
      const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      thread_.join();
      if (fd >= 0) close(fd);
    } else {
      thread_.join();
    }
  }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;
  // The reader was held up until the deadline.
  bool Fired() const {
    std::lock_guard<std::mutex> g(m_);
    return fired_;
  }

 private:
  std::string path_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace ztest
