// The download library's twelve exports against the simulated bootloader on
// a pseudo-terminal (COM1) and behind the simulated USB device.
#include <QTimer>
#include <chrono>
#include <cstring>
#include <memory>

#include "FlashlinkSupport.h"
#include "platform/Tick.h"

using namespace dltest;

namespace {

// Every test loads the library afresh and starts with no simulated USB devices, then adds either a
// bootloader on COM1 or USB devices. In the library's calls port 0 is COM1 and port -1 is the
// first USB device.
class FlashlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    usbsim_reset();
    ASSERT_TRUE(fl.Load()) << fl.lib.Error();
  }
  void TearDown() override {
    // The pty bootloader goes first because it works on boot and on the controller end of line.
    // The library is unloaded before the simulated devices are reset, so nothing it holds carries
    // over to the next test.
    pty.reset();
    fl.lib.Unload();
    usbsim_reset();
  }
  // The bootloader behind COM1.
  void StartSerial(const simboot::BootConfig& cfg = {}) {
    // The ASSERT below leaves only this helper, not the calling test, which is why callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    boot = std::make_unique<simboot::Bootloader>(cfg);
    line = std::make_unique<ztest::PtyPair>();
    ASSERT_TRUE(line->Ok());
    env.LinkPort(1, line->DevicePath());
    pty = std::make_unique<simboot::PtyBootloader>(*boot);
    pty->Start(line->ControllerFd());
  }
  // Returns the bootloader behind the new device, so a test can change its behaviour and look at
  // what it received.
  simboot::Bootloader* AddUsb(const char* pid, const char* serial, simboot::BootConfig cfg = {}) {
    const int i = usbsim_add(pid, serial, &cfg);
    return usbsim_bootloader(i);
  }
  ztest::TestEnv env;
  Flashlink fl;
  std::unique_ptr<simboot::Bootloader> boot;
  std::unique_ptr<ztest::PtyPair> line;
  std::unique_ptr<simboot::PtyBootloader> pty;
};

TEST_F(FlashlinkTest, ChecksumCheckValues) {
  // The library and the simulated bootloader are both held to the same fixed values, so a mistake
  // shared by the two would still show. Empty data gives 0.
  struct Case {
    std::string bytes;
    int32_t crc;
  } cases[] = {{"abc", 0x4250}, {"123456789", 0xAFAD}, {"", 0}, {std::string(1, '\x01'), 0x9705}};
  for (const auto& c : cases) {
    EXPECT_EQ(fl.CalcCRC(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size())),
              c.crc)
        << c.bytes;
    EXPECT_EQ(simboot::Checksum(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.crc);
  }
  // A null pointer gives 0 whatever the length says, without reading.
  EXPECT_EQ(fl.CalcCRC(nullptr, 10), 0);
}

TEST_F(FlashlinkTest, RefusedArgumentsOpenNothing) {
  AddUsb("84a7", "SN1");
  // Either the port or the rate is enough for a refusal: 36 fails at 9600, and port 0, valid
  // elsewhere, fails at 38400. The code -3 keeps this apart from -2, a port that could not be
  // opened.
  struct Case {
    int8_t port;
    int32_t baud;
  } cases[] = {{36, 9600}, {0, 38400}, {-1, 38400}, {-2, 9600}, {100, 115200}};
  for (const auto& c : cases) {
    EXPECT_EQ(fl.Connect(c.port, c.baud, 200), -3) << int(c.port) << " " << c.baud;
    EXPECT_EQ(usbsim_is_open(0), 0);
  }
  EXPECT_TRUE(usbsim_bootloader(0)->LatchWrites().empty()) << "no latch pulse for a refused call";
  EXPECT_EQ(fl.Connect(0, 9600, 200), -2) << "COM1 does not exist";
}

TEST_F(FlashlinkTest, IdentificationCodes) {
  struct Case {
    uint8_t id;
    int32_t code;
  } cases[] = {{0xF5, 210}, {0xFA, 100}, {0xF0, 160}, {0xF8, 240}, {0xF9, 90}, {0xFF, 150}};
  for (const auto& c : cases) {
    // Removing the previous device makes the new one device 0 again, the one port -1 addresses.
    usbsim_reset();
    simboot::BootConfig cfg;
    cfg.idByte = c.id;
    AddUsb("8271", "M1", cfg);
    EXPECT_EQ(fl.Connect(-1, 9600, 1000), c.code) << std::hex << int(c.id);
    fl.Disconnect(-1);
  }
  // A 0xDF followed by junk is no identification.
  usbsim_reset();
  simboot::BootConfig junk;
  // 0x12 is none of the identifiers above, so the connect ends with -1 as if nothing had answered.
  junk.idByte = 0x12;
  AddUsb("8271", "M1", junk);
  EXPECT_EQ(fl.Connect(-1, 9600, 300), -1);
}

TEST_F(FlashlinkTest, SerialDownloadStoresTheImageAndTheChecksumsAgree) {
  ASSERT_NO_FATAL_FAILURE(StartSerial());
  ASSERT_EQ(fl.Connect(0, 57600, 3000), 210);
  EXPECT_EQ(boot->Rate(), 57600u);
  EXPECT_EQ(line->BitRate(), 57600) << "the port follows the bootloader";
  const std::vector<uint8_t> image = Image(12);
  EXPECT_EQ(fl.EraseFull(0), 0);
  ASSERT_TRUE(DownloadAll(fl, 0, image));
  EXPECT_EQ(boot->Held(), image) << "the bootloader holds exactly the image";
  // Three sums must agree: the one the bootloader reports through the library, the one the library
  // computes over the sent image, and the one taken directly from the bootloader's memory.
  const int32_t crc = fl.SetCRC(0);
  EXPECT_EQ(crc, fl.CalcCRC(image.data(), static_cast<uint32_t>(image.size())));
  EXPECT_EQ(crc, boot->HeldChecksum());
  // A write returns the byte it wrote. The value is then checked in the bootloader itself and read
  // back through the library.
  EXPECT_EQ(fl.Write(0, 0x1234, 0x5A), 0x5A);
  EXPECT_EQ(boot->DataByte(0x1234), 0x5A);
  EXPECT_EQ(fl.Get(0, 0x1234), 0x5A);
  EXPECT_EQ(fl.ErasePage(0, 3), 0);
  // Pages are 512 bytes, so this is the first byte of page 3, and an erased byte reads 0xFF.
  EXPECT_EQ(boot->Held()[3 * 512], 0xFF);
  EXPECT_EQ(fl.Disconnect(0), 0);
  EXPECT_TRUE(boot->LeftBootloader());
  EXPECT_EQ(fl.CloseCom(0), -1) << "closed by dlDisconnect";
}

TEST_F(FlashlinkTest, SerialConnectAtTheStartRateSendsNoSwitch) {
  ASSERT_NO_FATAL_FAILURE(StartSerial());
  ASSERT_EQ(fl.Connect(0, 9600, 2000), 210);
  // 'B' is the request to change the rate; at 9600, where the bootloader starts, it must not
  // appear at all.
  EXPECT_EQ(boot->Received().find('B'), std::string::npos);
  EXPECT_EQ(line->BitRate(), 9600);
  // A second connect while this library holds the port starts afresh.
  EXPECT_EQ(fl.Connect(0, 115200, 2000), 210);
  EXPECT_EQ(line->BitRate(), 115200);
  fl.Disconnect(0);
}

TEST_F(FlashlinkTest, SerialConnectFailures) {
  simboot::BootConfig noSwitch;
  // The bootloader identifies itself but ignores the switch, which has its own code, -4. Complete
  // silence gives -1 instead.
  noSwitch.ignoresRateSwitch = true;
  ASSERT_NO_FATAL_FAILURE(StartSerial(noSwitch));
  EXPECT_EQ(fl.Connect(0, 115200, 700), -4) << "identified, the switch never confirmed";
  boot->SetSilent(true);
  EXPECT_EQ(fl.Connect(0, 9600, 200), -1);
  // Both failures closed the port again: another module can open it.
  serialtest::Vexcom4 vx;
  ASSERT_TRUE(vx.Load());
  // Vexcom4 counts ports from 1, so its port 1 is port 0 here.
  EXPECT_EQ(vx.InitCom(1, 9600), 1);
  // And a port Vexcom4 holds cannot be opened here.
  boot->SetSilent(false);
  // The bootloader would answer again, so the failure can only come from the port being held: -2
  // from the connect and -1 from the plain open.
  EXPECT_EQ(fl.Connect(0, 9600, 300), -2);
  EXPECT_EQ(fl.OpenCom(0, 9600), -1);
  vx.CloseCom();
}

TEST_F(FlashlinkTest, NoAnswerIsNeverAValue) {
  ASSERT_NO_FATAL_FAILURE(StartSerial());
  ASSERT_EQ(fl.Connect(0, 9600, 2000), 210);
  boot->SetSilent(true);
  // A byte read lies between 0 and 255, so -1 cannot be mistaken for data.
  EXPECT_EQ(fl.Get(0, 1), -1);
  EXPECT_EQ(fl.Write(0, 1, 2), -1);
  EXPECT_EQ(fl.SetCRC(0), -1);
  EXPECT_EQ(fl.EraseFull(0), -1);
  EXPECT_EQ(fl.ErasePage(0, 1), -1);
  const std::vector<uint8_t> page = Image(1);
  EXPECT_EQ(fl.Download(0, page.data(), 0, 0xFF), -1);
  boot->SetSilent(false);
  // One byte more than expected fails the transfer too.
  boot->SetExtraByte(true);
  EXPECT_EQ(fl.Download(0, page.data(), 0, 0xFF), -1);
  EXPECT_EQ(fl.Get(0, 1), -1);
  boot->SetExtraByte(false);
  // The same page succeeds on the same connection, without a new connect: bytes left over from the
  // failed transfers must not be taken for this answer.
  EXPECT_EQ(fl.Download(0, page.data(), 0, 0xFF), 0);
  fl.Disconnect(0);
}

TEST_F(FlashlinkTest, OutOfRangeArgumentsAreRefusedBeforeAnythingIsSent) {
  AddUsb("8271", "M1");
  ASSERT_EQ(fl.Connect(-1, 9600, 1000), 210);
  simboot::Bootloader* b = usbsim_bootloader(0);
  // Drops what the connect sent, so that an empty record further down proves the refused calls
  // sent nothing.
  b->ClearReceived();
  const std::vector<uint8_t> page = Image(1);
  EXPECT_EQ(fl.Download(-1, page.data(), 256, 0xFF), -1) << "page 256 would rewrite page 0";
  EXPECT_EQ(fl.Download(-1, page.data(), -1, 0xFF), -1);
  EXPECT_EQ(fl.Download(-1, nullptr, 0, 0xFF), -1);
  EXPECT_EQ(fl.ErasePage(-1, 300), -1);
  EXPECT_EQ(fl.Get(-1, 0x10000), -1);
  EXPECT_EQ(fl.Write(-1, 0x10000, 1), -1);
  EXPECT_EQ(fl.Write(-1, 1, 256), -1);
  EXPECT_EQ(fl.Write(-1, 1, -1), -1);
  EXPECT_TRUE(b->Received().empty());
  // The exact requests: 514 bytes without a sub-page, 515 with one.
  EXPECT_EQ(fl.Download(-1, page.data(), 5, 0xFF), 0);
  // One command byte, one page byte and 512 data bytes make 514. A sub-page adds a byte and
  // changes the command from 'W' to 'h'; 0xFF in that argument means no sub-page.
  EXPECT_EQ(b->Received().size(), 514u);
  EXPECT_EQ(b->Received().substr(0, 2), std::string("W\x05", 2));
  b->ClearReceived();
  EXPECT_EQ(fl.Download(-1, page.data(), 5, 3), 0);
  EXPECT_EQ(b->Received().size(), 515u);
  EXPECT_EQ(b->Received().substr(0, 3), std::string("h\x05\x03", 3));
  fl.Disconnect(-1);
}

TEST_F(FlashlinkTest, UsbATypeWithLatchPulseAndRateSwitch) {
  simboot::BootConfig a;
  a.needsLatchPulse = true;
  simboot::Bootloader* b = AddUsb("84a7", "SN0042", a);
  ASSERT_EQ(fl.Connect(-1, 115200, 3000), 210);
  // Two latch writes wake the A-type during the connect. The disconnect adds a third, 8, checked
  // at the end.
  EXPECT_EQ((b->LatchWrites()), (std::vector<uint8_t>{9, 6}));
  EXPECT_EQ(b->Rate(), 115200u);
  EXPECT_EQ(usbsim_host_baud(0), 115200u);
  // 300 pages: past page 255 through the sub-page.
  const std::vector<uint8_t> image = Image(300, 99);
  ASSERT_EQ(fl.EraseFull(-1), 0);
  // With more than 256 pages DownloadAll sends a sub-page for every page, also the first ones:
  // page 299 goes out as page 43 of sub-page 1.
  ASSERT_TRUE(DownloadAll(fl, -1, image));
  EXPECT_EQ(b->Held(), image);
  EXPECT_EQ(fl.SetCRC(-1), fl.CalcCRC(image.data(), static_cast<uint32_t>(image.size())));
  // The device is already open from the connect, and the call answers 1 for this A-type, where the
  // M-type in UsbFailures gives 0.
  EXPECT_EQ(fl.OpenCom(-1, 0), 1) << "held: reports its kind";
  EXPECT_EQ(fl.Disconnect(-1), 0);
  EXPECT_TRUE(b->LeftBootloader());
  EXPECT_EQ((b->LatchWrites()), (std::vector<uint8_t>{9, 6, 8}));
  EXPECT_EQ(usbsim_is_open(0), 0);
}

TEST_F(FlashlinkTest, UsbFailures) {
  simboot::Bootloader* b = AddUsb("8271", "M1");
  // The device opens but its line settings fail. The connect must close it again, which the open
  // check confirms.
  usbsim_set_line_control_error(0, SI_DEVICE_IO_FAILED);
  EXPECT_EQ(fl.Connect(-1, 9600, 500), -2);
  EXPECT_EQ(usbsim_is_open(0), 0);
  usbsim_set_line_control_error(0, 0);
  usbsim_set_open_error(0, SI_DEVICE_IO_FAILED);
  EXPECT_EQ(fl.Connect(-1, 9600, 500), -2);
  // OpenCom passes the USB error on as -(error + 255), so an error of 1 would become -256, well
  // clear of its plain -1.
  EXPECT_EQ(fl.OpenCom(-1, 9600), -(SI_DEVICE_IO_FAILED + 255));
  usbsim_set_open_error(0, 0);
  EXPECT_EQ(fl.OpenCom(-1, 9600), 0) << "M-type";
  b->SetSilent(true);
  // The device is still open from the call before. A connect takes it over, and closes it when no
  // identification comes.
  EXPECT_EQ(fl.Connect(-1, 9600, 200), -1);
  EXPECT_EQ(usbsim_is_open(0), 0);
  b->SetSilent(false);
  // The device vanishes in the middle of a download.
  ASSERT_EQ(fl.Connect(-1, 9600, 1000), 210);
  const std::vector<uint8_t> image = Image(4);
  ASSERT_EQ(fl.Download(-1, image.data(), 0, 0xFF), 0);
  usbsim_unplug(0);
  // The first page was accepted, so this failure comes from the unplugging alone.
  EXPECT_EQ(fl.Download(-1, image.data() + 512, 1, 0xFF), -1);
  EXPECT_EQ(fl.SetCRC(-1), -1);
  fl.Disconnect(-1);
  usbsim_reset();
  EXPECT_EQ(fl.Connect(-1, 9600, 200), -2) << "no device";
  EXPECT_EQ(fl.OpenCom(-1, 9600), -(SI_DEVICE_NOT_FOUND + 255));
}

TEST_F(FlashlinkTest, WaitsKeepTheirTimeAcrossTheTickWrap) {
  simboot::Bootloader* b = AddUsb("8271", "M1");
  ASSERT_EQ(fl.Connect(-1, 9600, 1000), 210);
  b->SetSilent(true);
  // The tick wraps 100 ms into each wait.
  for (int round = 0; round < 2; ++round) {
    zplat::SetTickOffset(0);
    zplat::SetTickOffset(0xFFFFFFFFu - zplat::GetTickCount() - 100);
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = round == 0 ? fl.SetCRC(-1) : fl.EraseFull(-1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r, -1);
    EXPECT_GE(ms, 900) << "the whole time-out, not cut short by the wrap";
    EXPECT_LT(ms, 10000) << "and not waiting for ever";
  }
  zplat::SetTickOffset(0);
  fl.Disconnect(-1);
}

TEST_F(FlashlinkTest, EnumeratesPortsAndUsbDevicesWithinTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(StartSerial());
  ztest::PtyPair second;
  env.LinkPort(3, second.DevicePath());
  serialtest::Vexcom4 vx;
  ASSERT_TRUE(vx.Load());
  ASSERT_EQ(vx.InitCom(3, 9600), 1);
  AddUsb("84a7", "SNA");
  AddUsb("8271", "SNM");
  // An unknown product ID, which must be missing from the list.
  AddUsb("1234", "OTHER");
  // The 16 extra '#' characters are a guard behind the buffer: any write past its end would change
  // them.
  std::vector<char> buf(kEnumBufferSize + 16, '#');
  EXPECT_EQ(fl.EnumSerPorts(buf.data()), 0);
  EXPECT_STREQ(buf.data(), "COM1\r\nUSB0_A_SN:SNA\r\nUSB1_M_SN:SNM\r\n") << "COM3 is held by Vexcom4";
  vx.CloseCom();
  // Many devices with long serial numbers never run past the buffer.
  usbsim_reset();
  const std::string longSerial(200, 'S');
  // A cut entry takes 76 characters for a one-digit index and 77 for two digits, line end
  // included, so 80 of them come to 6150, more than the buffer takes.
  for (int i = 0; i < 80; ++i) AddUsb("8271", longSerial.c_str());
  std::fill(buf.begin(), buf.end(), '#');
  fl.EnumSerPorts(buf.data());
  // The list is cut off at the buffer's end, with the last byte kept for the terminator.
  EXPECT_EQ(std::strlen(buf.data()), static_cast<size_t>(kEnumBufferSize - 1));
  for (size_t i = kEnumBufferSize; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << i;
  EXPECT_NE(std::string(buf.data()).find("USB0_M_SN:" + std::string(64, 'S') + "\r\n"), std::string::npos)
      << "serial numbers are cut to 64 characters";
}

TEST_F(FlashlinkTest, SerialOpenAndClose) {
  ASSERT_NO_FATAL_FAILURE(StartSerial());
  EXPECT_EQ(fl.CloseCom(0), -1) << "not held";
  EXPECT_EQ(fl.OpenCom(0, 19200), 0);
  EXPECT_EQ(line->BitRate(), 19200);
  EXPECT_EQ(fl.OpenCom(0, 19200), -1) << "already open";
  EXPECT_EQ(fl.CloseCom(0), 0);
  // Closing USB port -1 returns 0 although nothing is open there, unlike the serial port, which
  // gives -1 when not held.
  EXPECT_EQ(fl.CloseCom(-1), 0);
}

TEST_F(FlashlinkTest, ACallFromAMessageHandlerDuringAWaitIsRefused) {
  simboot::Bootloader* b = AddUsb("8271", "M1");
  ASSERT_EQ(fl.Connect(-1, 9600, 1000), 210);
  b->SetSilent(true);
  int32_t nested = 0;
  // Delivered from the events the wait lets through.
  QTimer::singleShot(0, [&] { nested = fl.Get(-1, 7); });
  EXPECT_EQ(fl.SetCRC(-1), -1);
  EXPECT_EQ(nested, -1) << "refused while dlSetCRC waits";
  b->SetSilent(false);
  b->ClearReceived();
  EXPECT_EQ(fl.Get(-1, 7), 'V') << "and accepted afterwards";
  fl.Disconnect(-1);
}

}  // namespace
