// TWizardSerial against the real application object, serial protocol
// plug-in and interface module from the program folder, with the simulated
// controller on a pseudo-terminal that answers only at its own bit rate.
#include <gtest/gtest.h>

#include <memory>

#include "WizardHost.h"
#include "core/MainStrings.h"
#include "platform/Timeouts.h"
#include "setup/WizardSerial.h"
#include "simserial/SerialController.h"

namespace {

// Fixture with its own host, wizard and simulated controller. The controller is not started until
// a test calls Controller(), so without that call the ports stay silent.
class WizardSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Where a controller answers, it must within this (see WizardProbe).
    zplat::SetTimeout("WizardVerAnswer", 120);
    // Set before the host is created, so the shortened times hold from its first use of a port.
    zplat::SetTimeout("CloseDelay", 10);
    host = std::make_unique<WizardHost>();
    serial = std::make_unique<TWizardSerial>(*host->app);
  }
  void TearDown() override {
    serial.reset();
    host.reset();
    // Stopped after the host is gone, so the application has let go of the port before its other
    // end disappears.
    sim.Stop();
    zplat::ClearTimeouts();
  }
  // The rate is set before the terminal opens, and the path exists once it is open, so the link
  // follows Open(). The assertion leaves this function alone; callers need
  // ASSERT_NO_FATAL_FAILURE.
  void Controller(int com, int baud) {
    sim.SetNodes({1});
    sim.SetBaud(baud);
    ASSERT_TRUE(sim.Open());
    host->env.LinkPort(com, sim.SlavePath());
    sim.Start();
  }
  QStringList Boxes() const { return host->env.MessageTexts(); }
  std::unique_ptr<WizardHost> host;
  sim::SerialController sim;
  std::unique_ptr<TWizardSerial> serial;
};

TEST_F(WizardSerialTest, ConfigureWritesOnlyThatPortsConnection) {
  struct Row {
    int port, baud, slot, baudNo;
  };
  // COM1 to COM8 use slots 0 to 7, while the higher ports tested lie one above their number: COM9
  // in 10, COM32 in 33. The unknown rate 777 falls back to position 0.
  for (Row r : {Row{1, 9600, 0, 3}, Row{8, 115200, 7, 7}, Row{9, 9600, 10, 3}, Row{32, 1200, 33, 0}, Row{3, 777, 2, 0}}) {
    // Presets that must vanish: both other kinds, and COM1 to COM3 in the port mask.
    Ini.CANPort = 1;
    Ini.USBPort = 1;
    Ini.ComPorts = 0x7;
    // The settings are written although the connection fails, which the checks after this line
    // rely on.
    EXPECT_FALSE(serial->ConfigureSerial(r.port, r.baud)) << "nothing answers on COM" << r.port;
    // One bit per port: COM8 gives 0x80. COM32 takes bit 31, hence the unsigned shift before the
    // cast.
    EXPECT_EQ(Ini.ComPorts, static_cast<int32_t>(1u << (r.port - 1)));
    EXPECT_EQ(Ini.CANPort, 0);
    EXPECT_EQ(Ini.USBPort, 0);
    const ConnectionTyp& c = Ini.ConnectionSettings[static_cast<size_t>(r.slot)];
    EXPECT_EQ(c.Interface, "\\Serial\\Vexcom4.dll");
    EXPECT_EQ(c.Protocol, "\\Serial\\Vekrsprot.dll");
    EXPECT_EQ(c.BaudNo, r.baudNo) << r.port;
    EXPECT_EQ(c.ScanMin, 0);
    EXPECT_EQ(c.ScanMax, 10);
  }
  EXPECT_FALSE(serial->ConfigureSerial(33, 9600));
  EXPECT_EQ(Boxes().last(), "Invalid port numer: 33");
}

TEST_F(WizardSerialTest, SpeedControllerSettings) {
  // Port 256 stands for USB. The call succeeds with no controller present, unlike ConfigureSerial.
  ASSERT_TRUE(serial->ConfigureSpeedController(256, 57600));
  EXPECT_EQ(Ini.ComPorts, 0);
  EXPECT_EQ(Ini.USBPort, 1);
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].Interface, "\\Flashlink.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].Protocol, "\\Usb\\Hubtalk.dll");
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].BaudNo, 1);
  EXPECT_EQ(Ini.ConnectionSettings[kUsbSlot].ScanMax, 0);
  ASSERT_TRUE(serial->ConfigureSpeedController(4, 115200));
  // COM4 is bit 3, so the mask is 8, and its slot is 3.
  EXPECT_EQ(Ini.ComPorts, 8);
  EXPECT_EQ(Ini.USBPort, 0);
  EXPECT_EQ(Ini.ConnectionSettings[3].Protocol, "\\Serial\\Vekscprot.dll");
  EXPECT_EQ(Ini.ConnectionSettings[3].BaudNo, 7);
  EXPECT_FALSE(serial->ConfigureSpeedController(4, 19200));
  EXPECT_EQ(Boxes().last(), "Invalid baudrate: 19200");
  EXPECT_FALSE(serial->ConfigureSpeedController(0, 9600));
  EXPECT_EQ(Boxes().last(), "Invalid port numer: 0");
  EXPECT_EQ(Ini.ConnectionSettings[3].BaudNo, 7) << "a refused call changes nothing";
}

struct ProbeRow {
  int com, storedBaud, simBaud, found, baudNo;
  bool garbage;
};

class WizardProbe : public WizardSerialTest, public ::testing::WithParamInterface<ProbeRow> {
 protected:
  // The controller answers at its rate: long enough for a loaded machine.
  void SetUp() override {
    WizardSerialTest::SetUp();
    // After the base class, whose 120 it replaces.
    zplat::SetTimeout("WizardVerAnswer", 300);
  }
};

TEST_P(WizardProbe, FindsTheControllersRateAndStoresIt) {
  const ProbeRow r = GetParam();
  sim.SetGarbageAtWrongRate(r.garbage);
  ASSERT_NO_FATAL_FAILURE(Controller(r.com, r.simBaud));
  // The result is ignored because the stored rate may be the wrong one; the call selects the port
  // that the detection then probes.
  serial->ConfigureSerial(r.com, r.storedBaud);
  EXPECT_EQ(serial->DetectSerialBaudrate(), r.found) << Boxes().join("|").toStdString();
  EXPECT_EQ(Ini.ConnectionSettings[static_cast<size_t>(SlotOfCom(r.com))].BaudNo, r.baudNo);
  // The PC's end of the line must really run at the found rate, not just have it stored.
  EXPECT_EQ(sim.HostBaud(), r.simBaud);
  EXPECT_TRUE(ZorvanApp->Connected());
  EXPECT_EQ(host->window.events.back().substr(0, 4), "scan");
}

// Positions run from 0 (1200) to 7 (115200). Row three starts at 4 (19200) and wraps past 7 to
// reach 2 (4800).
INSTANTIATE_TEST_SUITE_P(Rates, WizardProbe,
                         ::testing::Values(ProbeRow{1, 9600, 9600, 9600, 3, false},      // first attempt
                                           ProbeRow{2, 115200, 1200, 1200, 0, false},    // 7 wraps to 0
                                           ProbeRow{3, 19200, 4800, 4800, 2, true},      // garbage at wrong rates
                                           ProbeRow{9, 9600, 1200, 1200, 0, false}));    // COM9 tries 1200 too

TEST_F(WizardSerialTest, SilentControllerEndsAtTheStartRateWithTheMessage) {
  sim.SetSilent(true);
  ASSERT_NO_FATAL_FAILURE(Controller(2, 0));
  serial->ConfigureSerial(2, 38400);
  EXPECT_EQ(serial->DetectSerialBaudrate(), -1);
  EXPECT_EQ(Boxes().last(), zcore::LoadStr(57));
  // Position 5 is 38400, so the setting and the open port are both back at the start rate.
  EXPECT_EQ(Ini.ConnectionSettings[1].BaudNo, 5);
  EXPECT_EQ(sim.HostBaud(), 38400);
}

}  // namespace
