/*
 * Checks the version marker that binaries carry: a prefix followed by four dotted numbers. The
 * macro plants one in this test program, which is read back through /proc/self/exe; the other file
 * tests write markers at awkward places into a scratch file. A read returns the first well-formed
 * marker, or nullopt when there is none or the path cannot be read.
 */
#include "platform/VersionMarker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestEnv.h"

// The test that reads /proc/self/exe expects exactly these numbers, so change both together.
ZORVAN_VERSION_MARKER("1.2.3.4");

using zplat::FileVersion;
using zplat::ReadFileVersion;

namespace {

// Put together at run time so this binary holds no second marker.
std::string Marker(const std::string& version) { return std::string("ZVERSION") + "INFO:" + version + '\0'; }

// The stream closes on return, so the bytes are on file before the reader opens it. trunc removes
// what the previous case left.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

TEST(VersionMarker, ParseAndFormat) {
  struct Case {
    const char* text;
    std::optional<FileVersion> expected;
  };
  const Case cases[] = {
      {"4.0.0.1", FileVersion{4, 0, 0, 1}},
      {"65535.0.12.65535", FileVersion{65535, 0, 12, 65535}},
      {"0.0.0.0", FileVersion{0, 0, 0, 0}},
      {"01.2.3.4", FileVersion{1, 2, 3, 4}},
      {"65536.0.0.0", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2..4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"", std::nullopt},
      {"99999999999.1.1.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zplat::ParseFileVersion(c.text), c.expected) << c.text;
  EXPECT_EQ(zplat::FormatFileVersion({4, 0, 0, 1}), "4.0.0.1");
  EXPECT_EQ(zplat::FormatFileVersion({65535, 10, 200, 3000}), "65535.10.200.3000");
}

TEST(VersionMarker, ReadsTheMarkerCompiledIntoThisBinary) {
  EXPECT_EQ(ReadFileVersion("/proc/self/exe"), (FileVersion{1, 2, 3, 4}));
}

TEST(VersionMarker, ReadsFiles) {
  ztest::TestEnv env;
  const std::string path = env.Path("file.bin");
  // Stands for the reader's block size. The cases at a chunk edge hit the seam between two reads
  // as long as both sizes agree.
  const std::size_t chunk = 256 * 1024;
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<FileVersion> expected;
  };
  // Not a multiple of the chunk, so a marker placed after it starts 17 bytes into a block.
  const std::string filler(3 * chunk + 17, 'x');
  const std::string prefix = std::string("ZVERSION") + "INFO:";
  // The straddling marker has 13 + 7 + 1 = 21 bytes. Starting 1, 6 or 11 bytes before the edge
  // splits the prefix, 16 splits the number, 21 ends exactly at the edge and 26 lies wholly before
  // it.
  std::vector<Case> cases = {
      {"marker only", Marker("4.0.0.1"), FileVersion{4, 0, 0, 1}},
      {"marker at the end without zero byte", filler + prefix + "4.1.0.2", FileVersion{4, 1, 0, 2}},
      {"after a broken one", prefix + "x" + filler + prefix + "1.2" + '\0' + Marker("5.6.7.8"), FileVersion{5, 6, 7, 8}},
      {"first good one wins", Marker("1.0.0.0") + Marker("2.0.0.0"), FileVersion{1, 0, 0, 0}},
      {"none", filler, std::nullopt},
      {"empty", "", std::nullopt},
      {"too many parts", Marker("1.2.3.4.5"), std::nullopt},
      {"part too large", Marker("1.2.3.70000"), std::nullopt},
      {"only the prefix at the end", filler + prefix, std::nullopt},
      {"endless digits", prefix + std::string(2 * chunk, '1'), std::nullopt},
  };
  // Markers that straddle each possible chunk edge.
  for (std::size_t back = 1; back <= 26; back += 5)
    cases.push_back({"across a chunk edge", std::string(chunk - back, '\0') + Marker("9.8.7.6") + filler,
                     FileVersion{9, 8, 7, 6}});
  for (const auto& c : cases) {
    WriteFile(path, c.bytes);
    EXPECT_EQ(ReadFileVersion(path), c.expected) << c.what;
  }
  EXPECT_EQ(ReadFileVersion(env.Path("missing")), std::nullopt);
  EXPECT_EQ(ReadFileVersion(env.Root()), std::nullopt) << "a folder";
}
