#include "platform/SerialDevices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "PortHolder.h"
#include "PtyPair.h"
#include "TestEnv.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

// Parent folders come first because create_symlink fails without them. It also throws when the
// link name is taken, so a test can use a name once.
void Link(const std::string& target, const std::string& link) {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink(target, link);
}

}  // namespace

// Expected order: by-id links by name, then ttyUSB, ttyACM and ttyS. Numbers compare as numbers,
// so ttyUSB2 precedes ttyUSB10 although "10" sorts first as text. ttyUSBx has no number and tty0
// is no serial name, so both drop out.
TEST(SerialDevices, ListsStableNamesFirstThenByKindAndNumber) {
  ztest::TestEnv env;
  const std::string dev = env.Path("dev"), sys = env.Path("sys");
  // Character devices stand in through links to /dev/null.
  for (const char* n : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS1", "ttyS0", "ttyS3", "ttyUSBx", "tty0"})
    Link("/dev/null", dev + "/" + n);
  // A regular file with a fitting name: the name alone must not put it on the list.
  std::ofstream(dev + "/ttyUSB5") << "not a device";
  // Zeta is created before Alpha, so creation order cannot produce the expected result by chance.
  Link("/dev/null", dev + "/serial/by-id/usb-Zeta_Adapter-if00");
  Link("/dev/null", dev + "/serial/by-id/usb-Alpha_Adapter-if00");
  // sysfs: ttyS0 is a real UART, ttyS1 a platform placeholder, ttyS3 absent.
  fs::create_directories(sys + "/bus/pnp");
  fs::create_directories(sys + "/bus/platform");
  fs::create_directories(sys + "/class/tty/ttyS0/device");
  fs::create_directories(sys + "/class/tty/ttyS1/device");
  // ttyS0 and ttyS1 differ just in where their subsystem link points, so that link has to decide
  // between them.
  fs::create_symlink(sys + "/bus/pnp", sys + "/class/tty/ttyS0/device/subsystem");
  fs::create_symlink(sys + "/bus/platform", sys + "/class/tty/ttyS1/device/subsystem");

  const std::vector<std::string> expected = {
      dev + "/serial/by-id/usb-Alpha_Adapter-if00", dev + "/serial/by-id/usb-Zeta_Adapter-if00",
      dev + "/ttyUSB2", dev + "/ttyUSB10", dev + "/ttyACM0", dev + "/ttyS0"};
  EXPECT_EQ(zplat::ListSerialDevices(dev, sys), expected);
  // Without sysfs every ttyS node counts.
  const std::vector<std::string> all = zplat::ListSerialDevices(dev, env.Path("nosys"));
  EXPECT_EQ(all.back(), dev + "/ttyS3");
  // The six entries from above plus ttyS1 and ttyS3, which nothing filters out now.
  EXPECT_EQ(all.size(), 8u);
}

// Takes COM3 through its whole life: unbound, bound, rebound, unbound, then a series of refused
// bindings that must leave it unbound.
TEST(SerialDevices, BindRebindAndUnbindWriteTheLinkTheResolverReads) {
  ztest::TestEnv env;
  ztest::PtyPair a, b;
  ASSERT_TRUE(a.Ok() && b.Ok());
  EXPECT_EQ(zplat::ComPortBinding(3), "");
  EXPECT_EQ(zplat::ResolveComPort(3), "");

  std::string error;
  ASSERT_TRUE(zplat::BindComPort(3, a.DevicePath(), &error)) << error;
  EXPECT_EQ(zplat::ComPortBinding(3), a.DevicePath());
  EXPECT_EQ(zplat::ResolveComPort(3), a.DevicePath());
  EXPECT_EQ(zplat::ProbeComPort(3), zplat::PortState::Present);

  ASSERT_TRUE(zplat::BindComPort(3, b.DevicePath(), &error)) << error;  // rebind replaces the link
  EXPECT_EQ(zplat::ResolveComPort(3), b.DevicePath());
  // Reads the link on disk instead of asking the API, which pins the lower-case name com3 and the
  // unchanged device path.
  EXPECT_EQ(fs::read_symlink(env.PortsDir() + "/com3").string(), b.DevicePath());

  ASSERT_TRUE(zplat::UnbindComPort(3, &error)) << error;
  EXPECT_EQ(zplat::ResolveComPort(3), "");
  EXPECT_TRUE(zplat::UnbindComPort(3, &error));  // nothing bound: no error

  // Refused: relative paths, plain files, missing devices, port numbers out of range.
  std::ofstream(env.Path("plain")) << "x";
  for (const std::string& bad : {std::string("ttyUSB0"), env.Path("plain"), env.Path("missing")}) {
    // Cleared each round, so a message left from the previous refusal cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(zplat::BindComPort(3, bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  // The device is good here, so the refusal can come from the port number alone.
  EXPECT_FALSE(zplat::BindComPort(0, a.DevicePath(), &error));
  EXPECT_FALSE(zplat::BindComPort(37, a.DevicePath(), &error));
  // None of the refused calls may have left a link behind.
  EXPECT_EQ(zplat::ResolveComPort(3), "");
}

TEST(SerialDevices, BindCreatesAMissingPortsFolder) {
  ztest::TestEnv env;
  ztest::PtyPair a;
  // Two levels that do not exist yet, so the parent has to be created as well.
  const std::string folder = env.Path("fresh/ports");
  setenv("ZORVAN_PORTS_DIR", folder.c_str(), 1);
  std::string error;
  ASSERT_TRUE(zplat::BindComPort(1, a.DevicePath(), &error)) << error;
  EXPECT_EQ(fs::read_symlink(folder + "/com1").string(), a.DevicePath());
  // Points the variable back at the folder of env, so later code in this process does not go on
  // using the fresh one.
  setenv("ZORVAN_PORTS_DIR", env.PortsDir().c_str(), 1);
}

// COM1 on a pseudo-terminal, COM2 linked to a device that has vanished.
class SerialPorts : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can rely on COM1 having a
  // terminal.
  void SetUp() override {
    ASSERT_TRUE(a.Ok());
    env.LinkPort(1, a.DevicePath());
    env.LinkPort(2, env.Path("vanished"));
  }
  ztest::TestEnv env;
  ztest::PtyPair a;
};

// COM1 is probed before, during and after a lock, so the last check also shows that probing does
// not change the state it reports.
TEST_F(SerialPorts, ProbeMarksHeldAndMissingPorts) {
  std::ofstream(env.Path("file")) << "x";
  // The link leads to an existing file, so existence alone must not count as Present.
  env.LinkPort(4, env.Path("file"));

  EXPECT_EQ(zplat::ProbeComPort(1), zplat::PortState::Present);
  EXPECT_EQ(zplat::ProbeComPort(2), zplat::PortState::Absent);
  EXPECT_EQ(zplat::ProbeComPort(3), zplat::PortState::Absent);  // no link at all
  EXPECT_EQ(zplat::ProbeComPort(4), zplat::PortState::Absent);  // not a terminal
  {
    // A lock of this process counts too: the program's own open port is " (open)".
    const int fd = open(a.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(zplat::ProbeComPort(1), zplat::PortState::InUse);
    close(fd);
  }
  EXPECT_EQ(zplat::ProbeComPort(1), zplat::PortState::Present);  // the probe leaves no lock behind
  EXPECT_STREQ(zplat::PortStateSuffix(zplat::PortState::Present), "");
  EXPECT_STREQ(zplat::PortStateSuffix(zplat::PortState::InUse), " (open)");
  EXPECT_STREQ(zplat::PortStateSuffix(zplat::PortState::Absent), " (not found)");
}

TEST_F(SerialPorts, DiagnosisNamesGoneDevicesAndOtherHolders) {

  EXPECT_EQ(zplat::DiagnoseComPort(1).problem, zplat::PortProblem::None);
  EXPECT_TRUE(zplat::DiagnoseComPort(1).text.isEmpty());

  const zplat::PortDiagnosis gone = zplat::DiagnoseComPort(2);
  EXPECT_EQ(gone.problem, zplat::PortProblem::Gone);
  EXPECT_TRUE(gone.text.contains(QString::fromStdString(env.Path("vanished")))) << gone.text.toStdString();

  const zplat::PortDiagnosis none = zplat::DiagnoseComPort(5);
  EXPECT_EQ(none.problem, zplat::PortProblem::NoDevice);
  EXPECT_TRUE(none.text.contains("COM5")) << none.text.toStdString();

  // Held by another program, with a lock or in the terminal's exclusive
  // mode: both name the holder.
  for (const auto mode : {ztest::PortHolder::Mode::Flock, ztest::PortHolder::Mode::Exclusive}) {
    SCOPED_TRACE(mode == ztest::PortHolder::Mode::Flock ? "flock" : "TIOCEXCL");
    ztest::PortHolder holder(a.DevicePath(), "zholder", mode);
    ASSERT_TRUE(holder.Ok());
    ztest::NoAdminCapability asAUser;
    EXPECT_EQ(zplat::ProbeComPort(1), zplat::PortState::InUse);
    const zplat::PortDiagnosis busy = zplat::DiagnoseComPort(1);
    EXPECT_EQ(busy.problem, zplat::PortProblem::Busy);
    EXPECT_EQ(busy.holderPid, holder.Pid());
    EXPECT_EQ(busy.holder, "zholder");
    EXPECT_TRUE(busy.text.contains("\"zholder\"")) << busy.text.toStdString();
    EXPECT_TRUE(busy.text.contains(QString::number(holder.Pid())));
  }
  EXPECT_EQ(zplat::DiagnoseComPort(1).problem, zplat::PortProblem::None) << "free again";
}

// Permission is tested as another user: as root, in a child that drops to
// "nobody"; otherwise on a device file whose mode forbids access.
TEST_F(SerialPorts, DiagnosisNamesTheGroupOwningADeviceWithoutPermission) {
  const group* dialout = geteuid() == 0 ? getgrnam("dialout") : nullptr;
  // Copied now, because the getgrgid call below may reuse the storage that getgrnam returned.
  const gid_t gid = dialout ? dialout->gr_gid : getgid();
  // An owner of -1 leaves the owner as it is and changes just the group.
  ASSERT_EQ(chown(a.DevicePath().c_str(), static_cast<uid_t>(-1), gid), 0);
  // As root, 0660 shuts out the child, which ends up as neither owner nor group member. An
  // ordinary user owns the terminal, so mode 0 is needed to lock that user out.
  ASSERT_EQ(chmod(a.DevicePath().c_str(), geteuid() == 0 ? 0660 : 0), 0);
  // The other user must reach the ports folder.
  chmod(env.Root().c_str(), 0755);
  chmod(env.PortsDir().c_str(), 0755);
  const group* g = getgrgid(gid);
  // A group without an entry in the database is expected under its number.
  const std::string groupName = g ? g->gr_name : std::to_string(gid);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // Groups go first, then the gid, then the uid: after setuid the process would lack the right
    // to change the other two.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const zplat::PortDiagnosis d = zplat::DiagnoseComPort(1);
    // Packs problem, group, text and probe state into one line divided by "|". The parent compares
    // its beginning and its last character.
    const std::string line = std::to_string(static_cast<int>(d.problem)) + "|" + d.group + "|" +
                             d.text.toStdString() + "|" + std::to_string(static_cast<int>(zplat::ProbeComPort(1)));
    (void)!write(out[1], line.data(), line.size());
    _exit(0);
  }
  // The read loop ends at end of file, which cannot come while the parent holds a write end.
  close(out[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Restores access before the first check on the child's result can leave the test.
  chmod(a.DevicePath().c_str(), 0620);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child could not change user";

  const std::string expected = std::to_string(static_cast<int>(zplat::PortProblem::PermissionDenied)) + "|" + groupName + "|";
  EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
  EXPECT_NE(got.find("\"" + groupName + "\""), std::string::npos) << got;
  // The port lists show such a port as taken, as a refused open shows on Windows.
  EXPECT_EQ(got.back(), '0' + static_cast<int>(zplat::PortState::InUse)) << got;
}
