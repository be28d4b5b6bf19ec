#pragma once
// One fuzz input through the CAN protocol plug-in's SDO client: the first
// byte picks the transfer (even: upload, odd: download of the value in the
// next eight bytes), every further eight bytes are one answer of the server.
// A line longer than the answer buffer, or a transfer that sends without
// end, aborts the process.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../src/SdoClient.h"

inline void SdoClientRunOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const bool download = data[0] & 1;
  size_t pos = 1;
  int64_t value = 0;
  if (download) {
    if (size < 9) return;
    std::memcpy(&value, data + 1, 8);
    pos = 9;
  }
  size_t sent = 0;
  vekcan::SdoLink link{
      [&](uint32_t, const uint8_t*) {
        if (++sent > size + 4) std::abort();  // more requests than answers could ever ask for
        return true;
      },
      [&](int32_t, uint32_t id, TCanFrame& f) {
        if (pos + 8 > size) return false;
        f = TCanFrame{};
        f.Identifier = id;
        f.Length = 8;
        std::memcpy(f.Data, data + pos, 8);
        pos += 8;
        return true;
      }};
  vekcan::SdoClient client(link);
  for (int round = 0; round < 2; ++round) {  // the second round sees what the first learned
    std::string refusal;
    if (download) {
      if (client.StartDownload(5, 0x1008, 0, value, refusal) == vekcan::SdoClient::Start::Refused) {
        if (refusal.size() > 255) std::abort();
        continue;
      }
    } else {
      client.StartUpload(5, 0x1008, 0);
    }
    if (auto line = client.Finish(0); line && line->size() > 255) std::abort();
  }
}
