// A firmware-download library for the starter's tests: every call is
// logged (FIRMORA_STUB_LOG), results come from FIRMORA_STUB
// ("init=0,firmware=0,check=0,older=keep,download=0"; older=keep leaves
// the caller's flag untouched, as a library may).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Export.h"

namespace {
// A comma goes in front of both the spec and the key, so a key matches only at the start of an
// entry. With "init=0,check=-5" the key "check" is found as ",check=" and atoi reads -5, stopping
// at the next comma or the end. A key that is absent gives the fallback.
int Result(const char* key, int fallback) {
  const char* spec = std::getenv("FIRMORA_STUB");
  if (!spec) return fallback;
  const std::string s = std::string(",") + spec, k = std::string(",") + key + "=";
  const size_t p = s.find(k);
  return p == std::string::npos ? fallback : std::atoi(s.c_str() + p + k.size());
}
bool Keep(const char* key) {
  const char* spec = std::getenv("FIRMORA_STUB");
  return spec && std::strstr(spec, (std::string(key) + "=keep").c_str());
}
// The file is opened for appending and closed again on each call, so the lines stand in call order
// and are complete on disk between calls. Without the variable nothing is logged.
void Log(const std::string& line) {
  const char* path = std::getenv("FIRMORA_STUB_LOG");
  if (FILE* f = path ? std::fopen(path, "a") : nullptr) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}
// True only if each line feed follows a carriage return and the data ends in that pair; empty data
// is therefore not-crlf.
bool CrLf(const unsigned char* d, int n) {
  for (int i = 0; i < n; ++i)
    if (d[i] == '\n' && (i == 0 || d[i - 1] != '\r')) return false;
  return n >= 2 && d[n - 2] == '\r' && d[n - 1] == '\n';
}
}  // namespace

ZV_EXPORT int DlInit(int a, const char* path, int b) {
  Log("DlInit " + std::to_string(a) + " " + (path ? path : "") + " " + std::to_string(b));
  return Result("init", 0);
}
ZV_EXPORT int DlBootloaderFile(const unsigned char* image, int length) {
  Log("DlBootloaderFile " + std::to_string(length) + (CrLf(image, length) ? " crlf" : " not-crlf"));
  return 0;
}
ZV_EXPORT int DlFirmwareFile(const char* name, const unsigned char* image, int length) {
  Log(std::string("DlFirmwareFile ") + name + " " + std::to_string(length) + (CrLf(image, length) ? " crlf" : " not-crlf"));
  return Result("firmware", 0);
}
ZV_EXPORT int DlCompatibilityCheck(int node, bool* older) {
  Log("DlCompatibilityCheck " + std::to_string(node));
  if (!Keep("older")) *older = Result("older", 0) != 0;
  return Result("check", 0);
}
ZV_EXPORT int DlDownloadFile(int node, int complete) {
  Log("DlDownloadFile " + std::to_string(node) + " " + std::to_string(complete));
  return Result("download", 0);
}
ZV_EXPORT int DlClose() {
  Log("DlClose");
  return 0;
}
