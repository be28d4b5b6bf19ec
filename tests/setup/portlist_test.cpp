// The wizard's COM port lists over real pseudo-terminals in the test's
// ports folder: present, held by another opener, configured but absent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>

#include "PtyPair.h"
#include "TestEnv.h"
#include "setup/PortList.h"

using namespace zsetup;

namespace {

// COM n sits in bit n - 1 of the port mask: Bit(3) is 4, Bit(12) is 2048. n starts at 1, as a
// shift by -1 is undefined.
int Bit(int n) { return static_cast<int>(1u << (n - 1)); }

TEST(PortList, EntriesMarksAndPreselection) {
  ztest::TestEnv env;
  ztest::PtyPair two, five, twelve;
  env.LinkPort(2, two.DevicePath());
  env.LinkPort(5, five.DevicePath());
  env.LinkPort(12, twelve.DevicePath());
  // A plain file is no port.
  std::ofstream(env.Path("plain")) << "x";
  env.LinkPort(7, env.Path("plain"));
  // COM5 is held as the serial engine holds an open port.
  const int held = open(five.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  termios before{};
  // On Linux both ends of a pseudo-terminal share one termios, so the controller end shows a
  // change made through COM2's device.
  ASSERT_EQ(tcgetattr(two.ControllerFd(), &before), 0);

  const TPortList none = ListComPorts(false, 0);
  EXPECT_EQ(none.entries, (QStringList{"COM2", "COM5 (open)", "COM12"}));
  EXPECT_EQ(none.selected, 0) << "nothing configured: the first entry";

  // The mask names COM3 (no link), COM7 (the plain file) and COM12 (present). Both absent ones
  // join the list in number order, and index 1 is COM3, the lowest configured port.
  const TPortList configured = ListComPorts(false, Bit(3) | Bit(12) | Bit(7));
  EXPECT_EQ(configured.entries, (QStringList{"COM2", "COM3 (not found)", "COM5 (open)", "COM7 (not found)", "COM12"}));
  EXPECT_EQ(configured.selected, 1) << "the first configured port, found or not";

  const TPortList speed = ListComPorts(true, Bit(3));
  EXPECT_EQ(speed.entries, (QStringList{"USB", "COM2", "COM5 (open)", "COM12"})) << "no (not found) entries";
  EXPECT_EQ(speed.selected, 0);

  termios after{};
  ASSERT_EQ(tcgetattr(two.ControllerFd(), &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "looking changes nothing";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "the holder keeps its lock";
  close(held);
}

TEST(PortList, EmptyWhenThereAreNoPorts) {
  ztest::TestEnv env;
  const TPortList l = ListComPorts(false, 0);
  EXPECT_TRUE(l.entries.isEmpty());
  EXPECT_EQ(l.selected, -1);
}

TEST(PortList, PortNumberOfAnEntry) {
  // Entries without a number after "COM" give 0, which no real port has; a mark after the number
  // is ignored.
  const std::pair<const char*, int> rows[] = {
      {"COM1", 1}, {"COM12 (open)", 12}, {"COM3 (not found)", 3}, {"USB", 0}, {"COMx", 0}, {"", 0}};
  for (auto [entry, n] : rows) EXPECT_EQ(PortNumberOfEntry(QString::fromLatin1(entry)), n) << entry;
}

}  // namespace
