// The firmware-download library through the CAN protocol plug-in and the
// default CAN module, against simulated CANopen nodes with program download.
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>
#include <memory>

#include "FirmwareSupport.h"
#include "SerialTestSupport.h"
#include "TestEnv.h"
#include "firmora/FirmoraApi.h"
#include "platform/Paths.h"
#include "platform/Timeouts.h"
#include "shared/ProtocolContract.h"
#include "siusbxp/SiUsbXp.h"

using namespace fwtest;

namespace {

// Holds the library together with the entry points taken from it, which are usable only while lib
// stays loaded. Load fails as soon as one of the six exports is missing, so the tests need no null
// checks.
struct Firmora {
  zplat::Library lib;
  TDlInit Init{};
  TDlBootloaderFile Bootloader{};
  TDlFirmwareFile Firmware{};
  TDlCompatibilityCheck Check{};
  TDlDownloadFile Download{};
  TDlClose Close{};
  bool Load() {
    if (!lib.Load(serialtest::DistPath("Firmora.so"))) return false;
    Init = lib.Function<TDlInit>("DlInit");
    Bootloader = lib.Function<TDlBootloaderFile>("DlBootloaderFile");
    Firmware = lib.Function<TDlFirmwareFile>("DlFirmwareFile");
    Check = lib.Function<TDlCompatibilityCheck>("DlCompatibilityCheck");
    Download = lib.Function<TDlDownloadFile>("DlDownloadFile");
    Close = lib.Function<TDlClose>("DlClose");
    return Init && Bootloader && Firmware && Check && Download && Close;
  }
};

// The plug-in as the main program holds it: loaded, its module open on the bus.
struct CanConnection {
  zplat::Library lib;
  std::string path;
  bool Open(int kbit) {
    path = zplat::ResolveStoredPath(serialtest::DistPath("Plugin/Protocol"), "\\CAN\\Vekcanprot.dll");
    if (!lib.Load(path)) return false;
    auto init = lib.Function<TkvInitInterface>("kvInitInterface");
    auto com = lib.Function<TkvInitMotionCom>("kvInitMotionCom");
    const std::string module = zplat::ResolveStoredPath(serialtest::DistPath("Plugin/Interface"), "\\CAN\\Canvoy3.dll");
    // The order matters: the plug-in is told its interface module first and opens the bus second,
    // and the chain stops at the first step that does not return 1.
    return init && com && init(module.c_str()) == 1 && com(0, kbit, 0) == 1;
  }
  // Closes in the reverse order of Open, the bus before the interface. The body runs before lib is
  // destroyed, so both functions are still loaded when called; if Open failed at loading, there is
  // nothing to close.
  ~CanConnection() {
    if (!lib.IsLoaded()) return;
    if (auto close = lib.Function<TkvCloseMotionCom>("kvCloseMotionCom")) close();
    if (auto ci = lib.Function<TkvCloseInterface>("kvCloseInterface")) ci();
  }
};

class FirmoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::SetTimeout("FirmoraSdo", 2000);  // a node that is there answers within it
    zplat::SetTimeout("FirmoraBootup", 1000);
    ASSERT_TRUE(fw.Load()) << fw.lib.Error();
    node = std::make_unique<simcan::CanOpenNode>(Node(3));
    node->Start(simcan::Bus::Local().Open("node"));
    ASSERT_TRUE(can.Open(250));
    ASSERT_EQ(fw.Init(1, can.path.c_str(), 1), 0);
  }
  void TearDown() override {
    fw.Close();
    node.reset();
    zplat::ClearTimeouts();
  }
  int32_t Give(uint32_t vendor, uint32_t product, uint32_t version, size_t bytes = 1500) {
    const std::string text = fwimage::Make(vendor, product, version, Program(bytes, version), "\r\n");
    image.assign(text.begin(), text.end());
    return fw.Firmware("fw.s", image.data(), static_cast<int32_t>(image.size()));
  }
  ztest::TestEnv env;
  Firmora fw;
  CanConnection can;
  std::unique_ptr<simcan::CanOpenNode> node;
  std::vector<uint8_t> image;
};

TEST_F(FirmoraTest, DownloadsAndTheNodeRunsTheNewVersion) {
  // By block download, and segmented on a node without block transfers;
  // image sizes around a block of 127 segments of 7 bytes.
  uint32_t version = kNewVersion;
  for (bool blocks : {true, false})
    for (size_t bytes : {size_t{1500}, size_t{0}}) {
      node->Program().SetBlockTransfers(blocks);
      // A new version for each pass, 0x00010201 to 0x00010204, so the version check below cannot
      // be met by what the previous pass left in the node.
      ++version;
      ASSERT_EQ(Give(kVendor, kProduct, version, bytes), 0);
      bool older = true;
      ASSERT_EQ(fw.Check(3, &older), 0);
      EXPECT_FALSE(older);
      ASSERT_EQ(fw.Download(3, 0), 0) << blocks << " " << bytes;
      EXPECT_EQ(node->Program().Version(), version);
      EXPECT_TRUE(node->Program().Running());
      EXPECT_EQ(node->Program().Stored(), image) << "the node holds exactly the image";
    }
  // Exact multiples of the block: the text itself is sized to 889 bytes (127 x 7).
  for (bool blocks : {true, false}) {
    node->Program().SetBlockTransfers(blocks);
    // Padding adds two bytes at a time. Since 889 is odd, this reaches a multiple from any
    // starting size: a remainder of 888 goes to 1 and then on through the odd numbers to 889.
    std::string text = fwimage::Make(kVendor, kProduct, ++version, Program(300), "\r\n");
    while (text.size() % 889) text += "\r\n";
    image.assign(text.begin(), text.end());
    ASSERT_EQ(fw.Firmware("fw.s", image.data(), static_cast<int32_t>(image.size())), 0);
    ASSERT_EQ(fw.Download(3, 0), 0);
    EXPECT_EQ(node->Program().Stored(), image);
    EXPECT_EQ(node->Program().Version(), version);
  }
}

TEST_F(FirmoraTest, SegmentsLostInABlockAreSentAgain) {
  ASSERT_EQ(Give(kVendor, kProduct, kNewVersion, 4000), 0);
  // With 127 segments to a block these are one in the middle of the first block, its last one, and
  // the first of the second block. The 4000 program bytes make the text long enough to reach all
  // three.
  for (int lost : {50, 127, 128}) {
    node->Program().SetLoseSegment(lost);
    ASSERT_EQ(fw.Download(3, 0), 0) << lost;
    EXPECT_EQ(node->Program().Stored(), image) << lost;
  }
  // The image's very last segment.
  node->Program().SetLoseSegment(static_cast<int>((image.size() + 6) / 7));
  // The sum above rounds up to the number of the last segment, which may be partly filled: 15
  // bytes give (15 + 6) / 7 = 3.
  ASSERT_EQ(fw.Download(3, 0), 0);
  EXPECT_EQ(node->Program().Stored(), image);
  EXPECT_EQ(node->Program().Version(), kNewVersion);
}

TEST_F(FirmoraTest, CompatibilityFromTheHeaderAgainstTheIdentity) {
  bool older = false;
  // An older image is not an error: the check still returns 0 and only sets the flag. A foreign
  // product or vendor gives -5, and a node that does not answer gives -2.
  ASSERT_EQ(Give(kVendor, kProduct, 0x00000900), 0);
  EXPECT_EQ(fw.Check(3, &older), 0);
  EXPECT_TRUE(older) << "0.9.0 is older than 1.0.0";
  ASSERT_EQ(Give(kVendor, kProduct + 1, kNewVersion), 0);
  EXPECT_EQ(fw.Check(3, &older), -5);
  ASSERT_EQ(Give(kVendor + 1, kProduct, kNewVersion), 0);
  EXPECT_EQ(fw.Check(3, &older), -5);
  EXPECT_EQ(fw.Check(9, &older), -2) << "no node 9";
  // Checking alone must not have started the node's program anew.
  EXPECT_EQ(node->Program().Starts(), 0);
}

TEST_F(FirmoraTest, ImagesThatAreNotSoundAreRefused) {
  std::string text = fwimage::Make(kVendor, kProduct, kNewVersion, Program(200), "\r\n");
  // An S2 record opens with two characters of type, two of length and six of address, so offset 10
  // is its first data digit.
  text[text.find("S2") + 10] ^= 1;  // one digit off: its record's checksum fails
  image.assign(text.begin(), text.end());
  EXPECT_EQ(fw.Firmware("bad.s", image.data(), static_cast<int32_t>(image.size())), -1);
  // This record is valid in itself: 0x13 plus the data bytes 0 to 15 sum to 0x8B, whose complement
  // is the checksum 0x74. Only the missing header can be the reason for refusing it.
  const std::string noHeader = "S1130000000102030405060708090A0B0C0D0E0F74\r\nS9030000FC\r\n";
  image.assign(noHeader.begin(), noHeader.end());
  EXPECT_EQ(fw.Firmware("raw.s", image.data(), static_cast<int32_t>(image.size())), -1);
  EXPECT_EQ(fw.Firmware("none.s", nullptr, 0), -1);
  // None of the refused images may be kept for a later download.
  EXPECT_EQ(fw.Download(3, 0), -1) << "nothing to download";
}

TEST_F(FirmoraTest, NodeWithoutProgramDownloadCannotBeUpdatedThisWay) {
  // A second node on the same bus, beside node 3 of the fixture. It is present and answers, so the
  // result must be -7 and not the -2 of an absent node.
  simcan::NodeConfig cfg = Node(4);
  cfg.programDownload = false;
  simcan::CanOpenNode plain(cfg);
  plain.Start(simcan::Bus::Local().Open("plain"));
  ASSERT_EQ(Give(kVendor, kProduct, kNewVersion), 0);
  bool older = false;
  EXPECT_EQ(fw.Check(4, &older), -7);
  EXPECT_EQ(fw.Download(4, 1), -7);
}

TEST_F(FirmoraTest, NeverSuccessWhileTheOldFirmwareRuns) {
  ASSERT_EQ(Give(kVendor, kProduct, kNewVersion), 0);
  // The transfer itself can succeed here, yet the node goes on running the old version; the
  // download has to report what runs afterwards, not what was sent.
  node->Program().SetKeepsOldFirmware(true);
  EXPECT_EQ(fw.Download(3, 0), -1);
  EXPECT_EQ(node->Program().Version(), kOldVersion);
  // A node that does not come back in time after its restart.
  node->Program().SetKeepsOldFirmware(false);
  node->Program().SetRestartMs(1500);
  // The restart takes 1500 ms and the library now waits 300 ms for it, so it gives up with -6 well
  // before the node is back.
  zplat::SetTimeout("FirmoraBootup", 300);
  EXPECT_EQ(fw.Download(3, 0), -6);
}

TEST_F(FirmoraTest, ANodeThatStopsAnsweringMidDownloadTakesTheNextDownload) {
  ASSERT_EQ(Give(kVendor, kProduct, kNewVersion, 6000), 0);
  // 100 segments carry at most 700 bytes, far less than the text of 6000 program bytes, so the
  // silence falls inside the transfer.
  node->Program().SetSilentAfterSegments(100);
  EXPECT_EQ(fw.Download(3, 0), -2);
  EXPECT_EQ(node->Program().Version(), kOldVersion);
  EXPECT_FALSE(node->Program().Running()) << "left in its bootloader";
  node->Program().SetSilent(false);
  // The image is not handed over again: the library must still hold it after the failed attempt,
  // and must be able to start from a node already in its bootloader.
  EXPECT_EQ(fw.Download(3, 0), 0);
  EXPECT_EQ(node->Program().Version(), kNewVersion);
  EXPECT_EQ(node->Program().Stored(), image);
}

TEST(FirmoraInit, OverTheUsbConnectionTheNodeCannotBeUpdatedThisWay) {
  ztest::TestEnv env;
  usbsim_reset();
  usbsim_add("8271", "M1", nullptr);
  zplat::Library hub;
  const std::string path = zplat::ResolveStoredPath(serialtest::DistPath("Plugin/Protocol"), "\\USB\\Hubtalk.dll");
  ASSERT_TRUE(hub.Load(path)) << hub.Error();
  auto initIf = hub.Function<TkvInitInterface>("kvInitInterface");
  auto initCom = hub.Function<TkvInitMotionCom>("kvInitMotionCom");
  auto closeIf = hub.Function<TkvCloseInterface>("kvCloseInterface");
  ASSERT_EQ(initIf(serialtest::DistPath("Plugin/Interface/Flashlink.so").c_str()), 1);
  ASSERT_EQ(initCom(256, 9600, 0), 1);
  Firmora fw;
  ASSERT_TRUE(fw.Load());
  // The plug-in loads, so Init accepts it, and the image is sound as well. Only the calls that
  // need the node report -7.
  ASSERT_EQ(fw.Init(1, path.c_str(), 1), 0);
  const std::string text = fwimage::Make(kVendor, kProduct, kNewVersion, Program(100), "\r\n");
  std::vector<uint8_t> image(text.begin(), text.end());
  ASSERT_EQ(fw.Firmware("fw.s", image.data(), static_cast<int32_t>(image.size())), 0);
  bool older = false;
  EXPECT_EQ(fw.Check(1, &older), -7);
  EXPECT_EQ(fw.Download(1, 0), -7);
  fw.Close();
  closeIf();
  usbsim_reset();
}

TEST(FirmoraInit, APluginThatCannotBeLoadedIsNoConnection) {
  ztest::TestEnv env;
  Firmora fw;
  ASSERT_TRUE(fw.Load());
  // An absolute path to nothing, a null path and a relative path all end in the same code, -3.
  // Close is called afterwards although no Init succeeded.
  EXPECT_EQ(fw.Init(1, "/nonexistent/Plugin/Protocol\\CAN\\Vekcanprot.dll", 1), -3);
  EXPECT_EQ(fw.Init(1, nullptr, 1), -3);
  EXPECT_EQ(fw.Init(1, "relative\\Vekcanprot.dll", 1), -3);
  fw.Close();
}

}  // namespace
