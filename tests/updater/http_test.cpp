// The updater's HTTP client against a real server on loopback.
#include <QElapsedTimer>
#include <QLocale>
#include <filesystem>

#include "UpdaterFixture.h"

using namespace ptest;
using patchwell::TUpdater;

namespace {

// Keeps the reported percentages in call order, so a test can check their range, order and last
// value once the transfer has ended.
class Progress : public patchwell::TObserverProgress {
 public:
  void SetProgress(int p) override { values.push_back(p); }
  std::vector<int> values;
};

// Gives each test an updater that talks straight to the loopback server. SetServer sets the name
// and folder the requests are for, SetConnection the address the socket goes to; a proxy test
// changes only the second.
class HttpTest : public ServerFixture {
 protected:
  void SetUp() override {
    // Runs first because the lines below read server and dir, which belong to the base.
    ServerFixture::SetUp();
    u.SetServer(server.HostPort(), dir);
    u.SetConnection("127.0.0.1", std::to_string(server.Port()));
    u.SetObserver(&progress);
  }
  TUpdater u;
  Progress progress;
};

// Bytes outside the allowed set become a percent sign and two upper-case hex digits, so a letter
// of two UTF-8 bytes gives two groups. A percent sign in the input is encoded as well, so encoding
// a text twice does not give the same result as encoding it once.
TEST(UpdaterText, URLEncodeKeepsTheAllowedSetAndEncodesTheRestAsUtf8Bytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/OnlineUpdates/Zorvan4/Check.txt", "/OnlineUpdates/Zorvan4/Check.txt"},
      {"/a b.exe", "/a%20b.exe"},
      {"/\xC3\xA4.ini", "/%C3%A4.ini"},
      {"/x%y~z#[]", "/x%25y%7Ez%23%5B%5D"},
      {"$-_.+!*'(),&+/:;=?@", "$-_.+!*'(),&+/:;=?@"},
  };
  for (const auto& c : cases) {
    // A new updater for each case starts with an empty log. With a shared one, the check that an
    // unchanged text logs nothing would find lines from an earlier case.
    TUpdater u;
    EXPECT_EQ(u.URLEncode(c.in), c.out) << c.in;
    EXPECT_EQ(Contains(u.Log(), "URLEncode::Encoded URL"), c.in != c.out) << c.in;
    if (c.in != c.out) {
      EXPECT_TRUE(Contains(u.Log(), "  From: " + c.in));
      EXPECT_TRUE(Contains(u.Log(), "  To: " + c.out));
    }
  }
}

// A size moves to the next unit only above 1024 of the current one: 1024 stays 1024B and 1025
// becomes 1KB, 1048576 stays 1024KB and one byte more gives 1MB. Two decimals are kept and
// trailing zeros dropped: 1234567 / 1048576 is about 1.177 and reads 1.18MB.
TEST(UpdaterText, FormatSizeUsesUnitsAboveBlocksOf1024AndTheLocaleSeparator) {
  // A default-constructed QLocale takes over the current default, so this holds what the last line
  // puts back. The default belongs to the whole process; left on German, it would change the sizes
  // later tests see.
  const QLocale saved;
  QLocale::setDefault(QLocale::c());
  struct Case {
    int64_t bytes;
    const char* c;
    const char* de;
  } cases[] = {
      {0, "0B", "0B"},           {1, "1B", "1B"},
      {1023, "1023B", "1023B"},  {1024, "1024B", "1024B"},
      {1025, "1KB", "1KB"},      {1536, "1.5KB", "1,5KB"},
      {1048576, "1024KB", "1024KB"}, {1048577, "1MB", "1MB"},
      {52428800, "50MB", "50MB"}, {1610612736, "1.5GB", "1,5GB"},
      {1234567, "1.18MB", "1,18MB"}, {INT64_MAX, "8EB", "8EB"},
  };
  // EXPECT lets the test run on after a mismatch, so the line that restores the locale is still
  // reached.
  for (const auto& c : cases) EXPECT_EQ(TUpdater::FormatSize(c.bytes), c.c) << c.bytes;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const auto& c : cases) EXPECT_EQ(TUpdater::FormatSize(c.bytes), c.de) << c.bytes;
  QLocale::setDefault(saved);
}

TEST_F(HttpTest, RequestTextIsExactAndDirectRequestsUseThePathOnly) {
  server.SetFile(dir + "Check.txt", "ok");
  std::vector<std::string> list;
  // With an empty local path the body goes to the list alone, and the result is its byte count: 2
  // for "ok".
  ASSERT_EQ(u.ReceiveFile(dir + "Check.txt", "", &list), 2);
  std::string size;
  ASSERT_EQ(u.GetUpdateFileSize(dir + "Check.txt", size), 1);
  const auto req = server.Requests();
  ASSERT_EQ(req.size(), 2u);
  // The head is compared as a whole, so the order of the headers, their blanks and the closing
  // empty line all count. GET and HEAD differ in the method only.
  const std::string tail = " HTTP/1.1\r\nHost: " + server.HostPort() +
                           "\r\nConnection: close\r\nUser-Agent: ZorvanUpdt/4.0\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  EXPECT_EQ(req[0].head, "GET " + dir + "Check.txt" + tail);
  EXPECT_EQ(req[1].head, "HEAD " + dir + "Check.txt" + tail);
  EXPECT_EQ(size, "2B");
}

TEST_F(HttpTest, RequestsThroughAProxyUseTheAbsoluteForm) {
  TestHttpProxy proxy;
  server.SetFile(dir + "Check.txt", "ok");
  // Only the connection moves to the proxy; the server set in SetUp stays. With the two apart, the
  // client has to put the full URL into the request line.
  u.SetConnection("127.0.0.1", std::to_string(proxy.Port()));
  std::vector<std::string> list;
  ASSERT_EQ(u.ReceiveFile(dir + "Check.txt", "", &list), 2) << Join(u.Log());
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://" + server.HostPort() + dir + "Check.txt");
  // Host still names the target server and not the proxy.
  EXPECT_NE(proxy.Requests()[0].head.find("\r\nHost: " + server.HostPort() + "\r\n"), std::string::npos);
  ASSERT_EQ(server.Requests().size(), 1u);
  // The proxy passes the request on in path form, so the server sees the same target as in a
  // direct request.
  EXPECT_EQ(server.Requests()[0].target, dir + "Check.txt");
}

// One answer of the server and what ReceiveFile must make of it. The rule bends the answer and
// body is the file behind it; a Raw rule carries the whole answer itself, so its body stays empty.
// The result is the byte count, -2 when the status line does not grant the request, or -1 when
// receiving fails.
struct BodyCase {
  const char* name;
  Rule rule;
  std::string body;
  int64_t result;
  std::vector<std::string> lines;  // checked when the result is not negative
  // Only a fragment of a log line, since each line starts with the time. A short one such as
  // "(4B)" is enough to pin the logged size.
  const char* logLine;
};

// Bytes are counted before the text is split: "x\r\ny" counts 4 although its two lines hold one
// character each. A final line feed adds an empty entry, so "a\nb\nc\n" gives 6 bytes and four
// entries. Chunk framing is not counted: "one\ntwo\nthree" is 13 either way.
TEST_F(HttpTest, ResponsesWellFormedAndMalformed) {
  // Two ways to exceed what the client accepts as a header: one line of more than 9000 bytes, and
  // 150 lines that are each short. Both end as a receiving error, -1, although the status line
  // says 200.
  const std::string big9k(9000, 'h');
  std::string manyHeaders;
  for (int i = 0; i < 150; ++i) manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
  const std::vector<BodyCase> cases = {
      {"three lines", {}, "a\nb\nc\n", 6, {"a", "b", "c", ""}, "ReceiveFile::File received:"},
      {"crlf, last unterminated", {}, "x\r\ny", 4, {"x", "y"}, "(4B)"},
      {"not found", {Fault::Status, 404, "Not Found"}, "", -2, {},
       "ReceiveFile::Error requesting data: Statuscode: 404 Statusmessage: Not Found"},
      {"redirect is a refusal", {Fault::Status, 302, "Found"}, "", -2, {}, "Statuscode: 302"},
      // Without the blank after the code the line is malformed: no code.
      {"no blank after the code", {Fault::Raw, 0, "", "HTTP/1.1 200\r\nContent-Length: 4\r\n\r\nbody"}, "", -2, {},
       "ReceiveFile::Error requesting data: Statuscode:  Statusmessage: 200"},
      {"refusal without the blank after the code", {Fault::Raw, 0, "", "HTTP/1.1 404\r\n\r\n"}, "", -2, {},
       "ReceiveFile::Error requesting data: Statuscode:  Statusmessage: 404"},
      {"no status code at all", {Fault::Raw, 0, "", "HTTP/1.1\r\n\r\nbody"}, "", -2, {},
       "Statuscode:  Statusmessage: HTTP/1.1"},
      {"empty reason still reads headers", {Fault::Raw, 0, "", "HTTP/1.1 200 \r\nContent-Length: 4\r\nX: y\r\n\r\nbody"},
       "", 4, {"body"}, "(4B)"},
      {"bare LF lines", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc"}, "", 3, {"abc"}, "(3B)"},
      {"lower-case header name", {Fault::Lowercase}, "abcd", 4, {"abcd"}, "(4B)"},
      {"chunked is decoded", {Fault::Chunked, 0, "", "", 3}, "one\ntwo\nthree", 13, {"one", "two", "three"}, "(13B)"},
      {"chunked without its last chunk",
       {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}, "", -1, {},
       "ReceiveFile::Error receiving data "},
      {"chunk size not a number",
       {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"}, "", -1, {},
       "ReceiveFile::Error receiving data "},
      {"shorter than announced", {Fault::Truncate, 0, "", "", 5}, "0123456789", -1, {},
       "ReceiveFile::Error receiving data "},
      {"no length: until close", {Fault::NoLength}, "abc\n", 4, {"abc", ""}, "(4B)"},
      {"length not a number", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nxy"}, "", 2, {"xy"},
       "(2B)"},
      {"closes without a byte", {Fault::CloseEarly}, "x", -1, {}, "ReceiveFile::Error receiving data"},
      {"silence", {Fault::Silence}, "x", -1, {}, "ReceiveFile::Error receiving data"},
      {"kept open after a complete answer", {Fault::NoClose}, "done", 4, {"done"}, "(4B)"},
      {"dribbled byte by byte", {Fault::Dribble, 0, "", "", 1}, "ab\ncd", 5, {"ab", "cd"}, "(5B)"},
      {"header line too long", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nX: " + big9k + "\r\n\r\nabc"}, "", -1, {},
       "ReceiveFile::Error receiving data"},
      {"too many header lines", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\n" + manyHeaders + "\r\nabc"}, "", -1, {},
       "ReceiveFile::Error receiving data"},
      {"status line too long", {Fault::Raw, 0, "", "HTTP/1.1 200 " + big9k + "\r\n\r\n"}, "", -1, {},
       "ReceiveFile::Error receiving data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "f", c.body, c.rule);
    // Log and list start empty in each round; otherwise Contains could be satisfied by a line from
    // an earlier case.
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    e.SetConnection("127.0.0.1", std::to_string(server.Port()));
    std::vector<std::string> list;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(e.ReceiveFile(dir + "f", "", &list), c.result) << Join(e.Log());
    EXPECT_LT(t.elapsed(), 20000) << "ended by its time-out, not hanging on";
    if (c.result >= 0) {
      EXPECT_EQ(list, c.lines);
    }
    EXPECT_TRUE(Contains(e.Log(), c.logLine)) << Join(e.Log());
    if (c.result == -2) {
      EXPECT_TRUE(Contains(e.Log(), "  Server: 127.0.0.1 Port: "));
    }
    // Checked for every outcome in the table, so the error paths have to report the disconnect
    // just as the good ones do.
    EXPECT_TRUE(Contains(e.Log(), "ReceiveFile::Disconnected"));
  }
}

// A server that sends a byte now and then never lets a single receive time
// out; the whole request has a deadline of its own.
TEST_F(HttpTest, ATricklingServerIsCutOffByTheRequestDeadline) {
  // Milliseconds for the request as a whole, set before the call that has to obey it.
  zplat::SetTimeout("UpdaterRequest", 800);
  // Uncut, the trickle would take well over a minute.
  server.SetFile(dir + "Version.ini", std::string(2000, 'v'), {Fault::Trickle, 0, "", "", 40});
  std::vector<std::string> list;
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(u.ReceiveFile(dir + "Version.ini", "", &list), -1);
  // The lower bound shows that the deadline ended the request and not some earlier failure;
  // staying 100 below the 800 leaves room for timer differences.
  EXPECT_GE(t.elapsed(), 700);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Error receiving data")) << Join(u.Log());
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Disconnected"));
}

// The setup is held to the size the size request announced, whatever the
// download's own framing says; its deadline follows from that size.
TEST_F(HttpTest, TheSetupDownloadIsHeldToTheAnnouncedSize) {
  // The installed version lies below the 9.0 in Version.ini, which is why CheckForUpdate finds
  // something newer and returns 1.
  SetInstalledVersion(1u << 16, 0);
  server.SetFile(dir + "Version.ini", "File=Setup.bin\nVersion=9.0\nUninstkey=" + std::string(kUninstKey) + "\n");
  const std::string folder = env.Path("upd/");
  std::filesystem::create_directories(folder);
  u.SetUpdatePath(folder);
  // The order of calls matters: CheckForUpdate reads Version.ini and with it the name Setup.bin,
  // GetSetupFileSize asks for that file's size, and DownloadSetup measures the transfer against
  // the answer.
  ASSERT_EQ(u.CheckForUpdate(), 1);
  const std::string body(20000, 's');
  // The body has 20000 bytes. A HEAD answer of 10000 makes the download too long and one of 30000
  // makes it too short; both give -1. A chunked download carries no total of its own and passes
  // because the decoded bytes add up to the announced size.
  struct Case {
    const char* name;
    Rule rule;
    int result;
  } cases[] = {
      {"as announced", {}, 1},
      {"as announced, chunked", {Fault::Chunked, 200, "OK", "", 3000}, 1},
      {"longer than announced", {Fault::HeadLies, 200, "OK", "", 10000}, -1},
      {"shorter than announced", {Fault::HeadLies, 200, "OK", "", 30000}, -1},
      {"endless after a small announcement", {Fault::Endless}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "Setup.bin", body, c.rule);
    std::string size;
    // Asked anew in each round, because the announced size changes with the rule.
    ASSERT_EQ(u.GetSetupFileSize(size), 1);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(u.DownloadSetup(), c.result) << Join(u.Log());
    EXPECT_LT(t.elapsed(), 20000) << "ended by size or time-out, not hanging on";
    // The final name may appear only after a complete download, so a caller that finds the file
    // can take its size as checked.
    EXPECT_EQ(std::filesystem::exists(folder + "Setup.bin"), c.result == 1);
    if (c.result == 1) {
      EXPECT_EQ(ReadFile(folder + "Setup.bin"), body);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "Setup.bin.part"));
    // A good file left from one round would break the check for absence in the next failing one.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove(folder + "Setup.bin");
  }
  // Slower than the floor rate for the announced size: cut off (uncut, the
  // trickle would take well over a minute).
  server.SetFile(dir + "Setup.bin", std::string(2000, 't'), {Fault::Trickle, 0, "", "", 40});
  std::string size;
  // The size request is answered before the time-outs are shortened, so they bear on the download
  // alone.
  ASSERT_EQ(u.GetSetupFileSize(size), 1);
  zplat::SetTimeout("UpdaterRequest", 300);
  zplat::SetTimeout("UpdaterPerMiB", 10000);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(u.DownloadSetup(), -1);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Error receiving data")) << Join(u.Log());
  EXPECT_FALSE(std::filesystem::exists(folder + "Setup.bin"));
}

TEST_F(HttpTest, NoServerMeansAConnectError) {
  const std::string port = std::to_string(ClosedPort());
  u.SetConnection("127.0.0.1", port);
  std::vector<std::string> list;
  EXPECT_EQ(u.ReceiveFile(dir + "Check.txt", "", &list), -1);
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Error while Connecting to 127.0.0.1:" + port));
  // Starts with text in it to show that a failed request empties the string and does not leave an
  // old size standing.
  std::string size = "x";
  EXPECT_EQ(u.GetUpdateFileSize(dir + "Check.txt", size), -1);
  EXPECT_EQ(size, "");
  // None of these is a usable TCP port: nothing, zero, a number above 65535 and a word. Each ends
  // in -1 like a refused connection.
  for (const char* bad : {"", "0", "70000", "http"}) {
    u.SetConnection("127.0.0.1", bad);
    EXPECT_EQ(u.ReceiveFile(dir + "Check.txt", "", &list), -1) << bad;
  }
}

TEST_F(HttpTest, AListOnlyBodyHasACap) {
  // 2 << 20 is 2097152 bytes. Without a local path the body would have to be held in memory, so
  // the client stops with -1; a download to a file may be far larger, as the 25 MiB test shows.
  server.SetFile(dir + "Version.ini", std::string(2 << 20, 'v'));
  std::vector<std::string> list;
  EXPECT_EQ(u.ReceiveFile(dir + "Version.ini", "", &list), -1);
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Error receiving data "));
}

TEST_F(HttpTest, FileSizeRequests) {
  // The size is filled only with result 1 and is empty otherwise. The header name matches in any
  // letter case but only as a whole, and of two lengths the last counts: 10 and then 20 gives 20B.
  struct Case {
    const char* name;
    Rule rule;
    int result;
    const char* size;
    const char* log;
  } cases[] = {
      {"plain", {}, 1, "1,5KB", "GetUpdateFileSize::Size of update = 1,5KB"},
      {"lower case", {Fault::Lowercase}, 1, "1,5KB", "Size of update"},
      {"no length", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n"}, -1, "",
       "GetUpdateFileSize::Error getting Content-Length"},
      {"later length wins", {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 20\r\n\r\n"}, 1,
       "20B", "Size of update = 20B"},
      {"similar name is not the length",
       {Fault::Raw, 0, "", "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 5\r\n\r\n"}, -1, "", "Error getting"},
      {"refused", {Fault::Status, 403, "Forbidden"}, -2, "",
       "GetUpdateFileSize::Error requesting data: Statuscode: 403 Statusmessage: Forbidden"},
      {"silence", {Fault::Silence}, -1, "", "GetUpdateFileSize::Error receiving data"},
  };
  const QLocale saved;
  // Both the returned size and the logged one follow the default locale, so 1536 bytes read 1,5KB
  // with a comma.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetFile(dir + "Setup", std::string(1536, 's'), c.rule);
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    e.SetConnection("127.0.0.1", std::to_string(server.Port()));
    std::string size;
    EXPECT_EQ(e.GetUpdateFileSize(dir + "Setup", size), c.result) << Join(e.Log());
    EXPECT_EQ(size, c.size);
    EXPECT_TRUE(Contains(e.Log(), c.log)) << Join(e.Log());
    EXPECT_TRUE(Contains(e.Log(), "GetUpdateFileSize::Disconnected"));
  }
  QLocale::setDefault(saved);
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_EQ(server.Requests().back().method, "HEAD");
}

TEST_F(HttpTest, DownloadIsByteExactWithBoundedProgressAndNoPartialFile) {
  std::string data(25 << 20, '\0');
  // Varying bytes make a lost, doubled or swapped block show up in the comparison; a file of equal
  // bytes would hide a swap.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  server.SetFile(dir + "Setup.bin", data);
  const std::string local = env.Path("Setup.bin");
  // 25 << 20 is 26214400 bytes. The list may be null when a local path is given.
  ASSERT_EQ(u.ReceiveFile(dir + "Setup.bin", local, nullptr), static_cast<int64_t>(data.size())) << Join(u.Log());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 25 MiB strings on a mismatch.
  EXPECT_TRUE(ReadFile(local) == data);
  EXPECT_FALSE(std::filesystem::exists(local + ".part"));
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.back(), 100);
  // Together with a first value of at least 0 and a last one of 100, the sorted order keeps every
  // value within 0 to 100. Equal neighbours are allowed.
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_GE(progress.values.front(), 0);

  // A transfer that breaks off leaves neither the temporary nor a new file.
  std::filesystem::remove(local);
  // The server stops after 1 MiB of 25, so the error comes in the middle of the body and not
  // before it.
  server.SetFile(dir + "Setup.bin", data, {Fault::Truncate, 0, "", "", 1 << 20});
  EXPECT_EQ(u.ReceiveFile(dir + "Setup.bin", local, nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_FALSE(std::filesystem::exists(local + ".part"));

  // A local file that cannot be created.
  EXPECT_EQ(u.ReceiveFile(dir + "Setup.bin", env.Path("no/such/dir/x"), nullptr), -1);
  EXPECT_TRUE(Contains(u.Log(), "ReceiveFile::Error opening file " + env.Path("no/such/dir/x")));
}

TEST_F(HttpTest, ProgressWithoutALengthIsZero) {
  // Without a Content-Length there is no total to divide by, so each report stays at 0, even when
  // the transfer completes.
  server.SetFile(dir + "f", std::string(100000, 'x'), {Fault::NoLength});
  EXPECT_EQ(u.ReceiveFile(dir + "f", env.Path("f"), nullptr), 100000);
  for (int p : progress.values) EXPECT_EQ(p, 0);
}

// The connection choice: saved proxy, then direct.
TEST_F(HttpTest, GetInetParamsChoosesSavedProxyThenDirect) {
  // The argument goes in as the saved proxy and comes out as the choice: the proxy if it works,
  // empty for a direct connection. The result is 1 when a way was found, 0 when none works, and -2
  // when the server answers but refuses Check.txt.
  TestHttpProxy proxy;
  server.SetFile(dir + "Check.txt", "1");
  {
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    std::string p = proxy.HostPort();
    EXPECT_EQ(e.GetInetParams(p), 1);
    EXPECT_EQ(p, proxy.HostPort());
    EXPECT_EQ(e.ConnectPort(), std::to_string(proxy.Port()));
    EXPECT_TRUE(Contains(e.Log(), "GetInetParams::Saved proxy found"));
    EXPECT_TRUE(Contains(e.Log(), "  Proxyserver: 127.0.0.1"));
  }
  // A dead port, no saved value and a text without a port all lead to the direct test, and its
  // success clears the saved value.
  for (std::string saved : {"127.0.0.1:" + std::to_string(ClosedPort()), std::string(), std::string("noport")}) {
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    std::string p = saved;
    EXPECT_EQ(e.GetInetParams(p), 1) << saved;
    EXPECT_EQ(p, "");
    EXPECT_TRUE(Contains(e.Log(), "GetInetParams::No saved proxy found, testing direct connection"));
    EXPECT_TRUE(Contains(e.Log(), "  Hostname: " + server.HostPort()));
    EXPECT_TRUE(Contains(e.Log(), "GetInetParams::Direct connection successful"));
  }
  {
    server.SetFile(dir + "Check.txt", "", {Fault::Status, 404, "Not Found"});
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    std::string p = "x:1";
    EXPECT_EQ(e.GetInetParams(p), -2);
    // With -2 the saved value stays as it was passed in, although the proxy it names did not
    // serve.
    EXPECT_EQ(p, "x:1");
    EXPECT_TRUE(Contains(e.Log(), "GetInetParams::No update archive available"));
  }
  {
    server.SetFile(dir + "Check.txt", "");  // empty: not a working folder
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    std::string p;
    EXPECT_EQ(e.GetInetParams(p), 0);
    EXPECT_TRUE(Contains(e.Log(), "GetInetParams::Direct connection not successful"));
  }
}

TEST_F(HttpTest, SystemProxyValues) {
  TestHttpProxy proxy;
  server.SetFile(dir + "Check.txt", "1");
  const std::string pp = proxy.HostPort();
  // The value is either a single host:port or a list of protocol=host:port entries split by
  // semicolons. From a list only the http entry is taken, wherever it stands. A text without a
  // host or without a port counts as no proxy.
  struct Case {
    std::string value;
    int result;
    std::string out;
    // Separates two kinds of 0: a dead port is tried and fails, while an unusable text is dropped
    // before any attempt.
    bool tried;
  } cases[] = {
      {"", 0, "", false},
      {pp, 1, pp, true},
      {"ftp=1.2.3.4:21;http=" + pp + ";https=127.0.0.1:9", 1, pp, true},
      {"http=" + pp, 1, pp, true},
      {"https=127.0.0.1:9;ftp=x:21", 0, "", false},
      {":8080", 0, "", false},
      {"proxy", 0, "", false},
      {"127.0.0.1:" + std::to_string(ClosedPort()), 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TUpdater e;
    e.SetServer(server.HostPort(), dir);
    std::string p = c.value;
    EXPECT_EQ(e.GetInetParamsFromWindows(p), c.result) << Join(e.Log());
    EXPECT_EQ(p, c.out);
    EXPECT_EQ(Contains(e.Log(), "GetInetParams::Found a proxy in Windows settings, testing"), c.tried);
  }
  server.SetFile(dir + "Check.txt", "", {Fault::Status, 404, "Not Found"});
  TUpdater e;
  e.SetServer(server.HostPort(), dir);
  std::string p = pp;
  EXPECT_EQ(e.GetInetParamsFromWindows(p), -2);
  // Here -2 empties the argument, whereas GetInetParams leaves it unchanged.
  EXPECT_EQ(p, "");
}

TEST(UpdaterLog, LinesCarryTheTimeAndCopyEmptiesTheList) {
  TUpdater u;
  u.AddLog("hello");
  ASSERT_EQ(u.Log().size(), 1u);
  // A reference into the log itself, so its last use has to come before CopyLog empties the list.
  const std::string& l = u.Log()[0];
  // The time in brackets and a blank take 11 characters, "hello" the other 5.
  ASSERT_EQ(l.size(), 16u);
  EXPECT_EQ(l[0], '[');
  EXPECT_EQ(l[3], ':');
  EXPECT_EQ(l[6], ':');
  EXPECT_EQ(l.substr(9), "] hello");
  std::vector<std::string> target{"before"};
  u.CopyLog(target);
  // CopyLog appends: the entry already in the target stays and the log line follows it.
  EXPECT_EQ(target.size(), 2u);
  EXPECT_TRUE(u.Log().empty());
}

}  // namespace
