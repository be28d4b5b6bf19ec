// A port one module holds cannot be opened by another: a second engine copy
// in this process, or Vexcom4 in another process; a holder that died frees
// its port.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SerialTestSupport.h"
#include "serialengine/PortTable.h"

// Three parties contend for one port here: Vexcom4 and a second engine library, both loaded into
// this process, and a child process started by Holder. The fixture links COM2 to a pseudo-terminal
// and loads the two libraries but opens nothing, so the order of opens in a test decides who holds
// the port. The parties meet in a shared memory table, which two tests map themselves, one to read
// the holder's entry and one to plant a stale one.
extern char** environ;
using namespace std::chrono_literals;

namespace {

// The port index starts at zero: Open(1) contends with InitCom(2) and matches ports[1] in the
// table.
struct EngineCopy {
  zplat::Library lib;
  int32_t (*Open)(uint8_t) = nullptr;
  void (*Close)(uint8_t) = nullptr;
  int32_t (*Valid)(uint8_t) = nullptr;
  int32_t (*Write)(uint8_t, uint8_t) = nullptr;
  int32_t (*TableName)(char*, int32_t) = nullptr;
  bool Load() {
    if (!lib.Load(ENGINECOPY_PATH)) return false;
    Open = lib.Function<decltype(Open)>("ecOpen");
    Close = lib.Function<decltype(Close)>("ecClose");
    Valid = lib.Function<decltype(Valid)>("ecValid");
    Write = lib.Function<decltype(Write)>("ecWrite");
    TableName = lib.Function<decltype(TableName)>("ecTableName");
    return Open && Close && Valid && Write && TableName;
  }
};

class Holder {
 public:
  explicit Holder(int com) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child must not keep the write end of its own input, or its read would never see end of
    // file once the parent closes the pipe.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string c = std::to_string(com);
    char* argv[] = {const_cast<char*>(PORT_HOLDER_PATH), c.data(), nullptr};
    if (posix_spawn(&pid_, PORT_HOLDER_PATH, &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With this end still open here, Status would block for good if the child ended without
    // printing a newline.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Holder() {
    Kill();
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  // Blocks until the child has printed its line, by which time its attempt to open the port is
  // over. A child that never started or quit early gives "" through end of file.
  std::string Status() {
    std::string s;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') s += c;
    return s;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int st;
    // Once the wait returns, the kernel has closed the child's descriptors, so the next open does
    // not race with its death. The -1 below turns the destructor's second Kill into a no-op.
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

class PortLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.LinkPort(2, pty.DevicePath());
    ASSERT_TRUE(vx.Load());
    ASSERT_TRUE(copy.Load()) << copy.lib.Error();
  }
  ztest::TestEnv env;
  ztest::PtyPair pty;
  serialtest::Vexcom4 vx;
  EngineCopy copy;
};

TEST_F(PortLockTest, SecondEngineCopyInTheSameProcessIsRefused) {
  ASSERT_EQ(vx.InitCom(2, 9600), 1);
  EXPECT_EQ(copy.Open(1), 0);
  EXPECT_EQ(copy.Valid(1), 0);
  copy.Close(1);  // must not close the other module's port
  EXPECT_EQ(copy.Write(1, 'x'), 0);
  pty.Write("still here\r\n");
  EXPECT_EQ(vx.Wait(ztest::kWaitMs), "still here");
  vx.CloseCom();
  EXPECT_EQ(copy.Open(1), 1);
  EXPECT_EQ(vx.InitCom(2, 9600), 0);
  copy.Close(1);
  EXPECT_EQ(vx.InitCom(2, 9600), 1);
  vx.CloseCom();
}

TEST_F(PortLockTest, SharedTableHasItsLayoutAndShowsTheHolder) {
  char name[256];
  ASSERT_EQ(copy.TableName(name, sizeof name), 1);
  EXPECT_EQ(std::string(name).rfind("/ROZEZEDE_DLL_MEM.", 0), 0u);
  ASSERT_EQ(vx.InitCom(2, 9600), 1);
  EXPECT_EQ(copy.Valid(1), 0);  // maps the table in the second copy
  int fd = shm_open(name, O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  fstat(fd, &st);
  EXPECT_EQ(st.st_size, 43132);
  void* p = mmap(nullptr, 43132, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto* t = static_cast<const serialengine::SharedPortTable*>(p);
  EXPECT_EQ(t->defaultEventMask, 0x5FDu);
  EXPECT_EQ(t->ports[1].openCount, 1);
  EXPECT_EQ(t->ports[1].handle, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(t->ports[1].dtr, 1);
  EXPECT_EQ(t->ports[1].rts, 2);
  EXPECT_GE(t->openPorts, 1u);
  // Vexcom4 and the engine copy each count as a user. This test's own mapping bypasses the count,
  // but keeps the table readable after CloseCom.
  EXPECT_GE(t->mappingUsers, 2u);
  vx.CloseCom();
  EXPECT_EQ(t->ports[1].openCount, 0);
  EXPECT_EQ(t->ports[1].handle, 0u);
  munmap(p, 43132);
  close(fd);
}

TEST_F(PortLockTest, PortHeldByAnotherProcessIsRefusedUntilTheHolderDies) {
  Holder holder(2);
  ASSERT_EQ(holder.Status(), "held");
  EXPECT_EQ(vx.InitCom(2, 9600), 0);
  EXPECT_EQ(copy.Open(1), 0);
  holder.Kill();  // no chance to close the port
  EXPECT_EQ(vx.InitCom(2, 9600), 1);
  vx.SendCommand("VER");
  EXPECT_EQ(pty.ReadUntil("\r", ztest::kWaitMs), "VER\r");
  vx.CloseCom();
}

TEST_F(PortLockTest, TableLeftByProcessesThatAreGoneStartsAfresh) {
  // A block as a crashed holder leaves it: port COM2 held by a live process
  // (pid 1), but nobody maps the block any more.
  char name[256];
  ASSERT_EQ(copy.TableName(name, sizeof name), 1);
  int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 43132), 0);
  void* p = mmap(nullptr, 43132, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  auto* t = static_cast<serialengine::SharedPortTable*>(p);
  t->ports[1].openCount = 1;
  t->ports[1].handle = 1;
  t->openPorts = 1;
  t->mappingUsers = 3;
  // Unmapping and closing leave the named object and its contents in place, so InitCom meets the
  // planted entries.
  munmap(p, 43132);
  close(fd);
  EXPECT_EQ(vx.InitCom(2, 9600), 1);
  vx.CloseCom();
}

TEST_F(PortLockTest, ProcessRefusedWhileThisOneHoldsThePort) {
  ASSERT_EQ(vx.InitCom(2, 9600), 1);
  Holder holder(2);
  EXPECT_EQ(holder.Status(), "failed");
  vx.CloseCom();
}

}  // namespace
