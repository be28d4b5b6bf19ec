#pragma once
// TWizardCANopen: the CAN steps of the connection wizard. It sets up the
// CAN connection for one of five adapters, finds the bus bit rate, switches
// the PC side, and configures node-ID and bit timing of CANopen drives with
// the layer setting services (LSS): the one drive on the bus (global) or
// one drive chosen by vendor, product code and serial number (selective).
// Every frame goes out as a "TRANSMIT" text command through the command
// channel; LSS answers come back as answer lines whose data byte k stands
// at characters 27+3k and 28+3k (counted from 1). A drive given a new
// node-ID is reset (NMT reset communication) before the rescan, since it
// takes the node-ID only then.
#include <cstdint>
#include <optional>
#include <string>

class TZorvanApp;

class TWizardCANopen {
 public:
  // Works through `app`, which outlives it.
  explicit TWizardCANopen(TZorvanApp& app) : app_(app) {}

  bool InitCanInterface(int32_t board, int32_t kbit);
  // The bus bit rate in kbit/s, or -1 after a message.
  int32_t DetectCanBitrate();
  void SetCanBitrate(int32_t kbit);
  bool InquireNodeId(int32_t& nodeId, bool& autoBaud);
  // kbit -1: automatic bit-rate detection.
  bool ConfigureNodeAndBitrate(int32_t nodeId, int32_t kbit);
  bool SwitchModeSelective(uint32_t serial, uint32_t product, uint32_t vendor);
  bool ConfigureNodeSelective(int32_t nodeId);

  // Text helpers, public for their tests.
  // A 32-bit value as four byte pairs, least significant first, then "000000".
  static std::string Hex32(uint32_t v);
  // Data byte k of an answer line; false (value 0) when the line is too
  // short or the two characters are no hexadecimal number.
  static bool AnswerByte(const std::string& line, int k, int& value);
  // The bit-timing table index sent for a rate (-1 = automatic: FF); -1 when unsupported.
  static int BitTimingIndex(int32_t kbit);
  // Interface module of an adapter, "" for other indices.
  static const char* ModuleOf(int32_t board);

 private:
  enum class Reply { None, Ok, Failed };
  void Send(const std::string& text);
  bool Answer(int32_t ms, std::string& line, int32_t mode = 0);
  Reply ConfigReply(int32_t ms, int specifier, const char* step);
  void SwitchPcRate(int32_t kbit);
  std::optional<int> ActiveNodeId();
  void ResetToNewNodeId(std::optional<int> active);

  TZorvanApp& app_;
};
