// Canvoy2: the CAN interface module for IXXAT adapters, over the VCI2
// driver layer and the hardware registry layer "Xat11reg".
//
// Receive paths: the driver's callback (its thread) and a running
// kvWaitCanAnswer (the caller's thread) both dispatch received objects into
// the answer slot, the trace ring or the general ring. The wait switches the
// callback off, but a callback already under way may still be dispatching,
// so one lock covers the slot, the rings and the awaited identifier; it is
// never held while posting or calling the driver.
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "FormLog.h"
#include "shared/CanRing.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/Export.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Tick.h"
#include "platform/VersionMarker.h"
#include "shared/CanContract.h"
#include "vci2/Vci2.h"
#include "xatreg/Xat11reg.h"

ZORVAN_VERSION_MARKER("4.0.0.1");

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr const char* kSettingsKey = "Software\\Kestrowan\\Axiscope\\3.0";
constexpr const char* kSection = "VCIBoard";
constexpr int kGeneralUnreadLimit = 100;

struct Btr {
  int kbit;
  uint8_t btr0, btr1;
};
constexpr Btr kBtrTable[] = {{1000, 0x00, 0x14}, {500, 0x00, 0x1C}, {250, 0x01, 0x1C}, {125, 0x03, 0x1C},
                             {100, 0x04, 0x1C},  {50, 0x09, 0x1C},  {20, 0x18, 0x1C},  {10, 0x31, 0x1C}};

constexpr const char* kVciFunctionNames[] = {
    "VCI_Init",          "VCI_Searchboard",   "VCI_Prepareboard",   "VCI_Cancel_board",   "VCI_Testboard",
    "VCI_ReadBoardInfo", "VCI_ReadBoardStatus", "VCI_Resetboard",   "VCI_ReadCANInfo",    "VCI_ReadCANStatus",
    "VCI_InitCAN",       "VCI_SetAccMask",    "VCI_ResetCAN",       "VCI_StartCAN",       "VCI_ResetTimeStamps",
    "VCI_ConfigQueue",   "VCI_AssignRxQueObj", "VCI_ConfigBuffer",  "VCI_ReconfigBuffer", "VCI_ConfigTimer",
    "VCI_ReadQueStatus", "VCI_ReadQueObj",    "VCI_ReadBufStatus",  "VCI_ReadBufData",    "VCI_TransmitObj",
    "VCI_RequestObj",    "VCI_UpdateBufObj",  "VCI_CciReqData"};
static_assert(std::size(kVciFunctionNames) == 28);

struct Module {
  std::mutex m;  // slot, rings, awaited identifier, arrival flag
  std::atomic<int32_t> board{-1};
  XAT_BoardCFG config{};
  uint16_t txQueue = 0, rxQueue = 0;
  VCI_CAN_OBJ slot{};
  bool waiting = false;  // a wait is armed for `awaited`
  bool arrived = false;  // the armed wait's frame is in the slot
  uint32_t awaited = kNone;
  zcan::CanRing<VCI_CAN_OBJ> trace, general;
  uint32_t traceId = kNone;
  uint32_t traceByte = 0;
  std::atomic<bool> rxEnabled{true};
  std::atomic<ZHWND> hwnd{0};
  std::atomic<uint32_t> msg{0};
  std::atomic<bool> posting{false};
  std::unique_ptr<canvoy2::FormLog> log;

  ~Module() {
    // The driver must not call into a module that is going away.
    const int32_t b = board.exchange(-1);
    if (b >= 0) VCI_CancelBoard(static_cast<uint16_t>(b));
    if (log && !(qApp && QThread::currentThread() == qApp->thread())) (void)log.release();  // not ours to delete here
  }
};

Module g;

// Runs f on the GUI thread without waiting (driver threads must never block
// on a GUI thread that may be polling in kvWaitCanAnswer).
template <typename F>
void OnGuiThreadAsync(F f) {
  if (qApp && QThread::currentThread() == qApp->thread()) {
    f();
  } else if (qApp) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
  }
}

void Post(int32_t wParam) {
  if (!g.posting.load()) return;
  const ZHWND h = g.hwnd.load();
  if (h) zw_post_message(h, g.msg.load(), wParam, 0);
}

void Fill(TCanFrame* f, const VCI_CAN_OBJ& o) {
  f->TimeStamp = o.time_stamp;
  f->Identifier = o.id;
  f->Length = static_cast<uint8_t>(o.len_rtr & 0x0F);
  std::memcpy(f->Data, o.a_data, static_cast<size_t>(zcan::DataBytes(o.len_rtr)));
  // The length byte goes without the remote bit, so the status carries it.
  f->Status = o.reserved | ((o.len_rtr & VCI_RTR_BIT) ? kCanStatusRemote : 0u);
}

QString FormatLine(const char* head, uint32_t id, const uint8_t* data, int n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, head, static_cast<unsigned>(id));
  QString line = QString::fromLatin1(buf);
  for (int i = 0; i < n; ++i) line += QString::asprintf(" %02X", data[i]);
  return line;
}

bool LogVisible() { return g.log && g.log->Visible(); }
void LogAdd(const QString& line) {
  if (g.log) g.log->Add(line);
}

// Routes one received object. From the callback the trace byte filters the
// trace identifier and at most 100 general frames stay unread; the wait
// routes without either rule.
void Dispatch(const VCI_CAN_OBJ& o, bool fromCallback) {
  int32_t post = -1;
  {
    std::lock_guard<std::mutex> lk(g.m);
    if (g.waiting && o.id == g.awaited) {
      g.slot = o;
      g.arrived = true;
      g.waiting = false;
      g.awaited = kNone;
    } else if (o.id == g.traceId && (!fromCallback || g.traceByte == 0 || g.traceByte == o.a_data[0])) {
      if (g.trace.Push(o)) post = 1;
    } else if (fromCallback && g.general.Unread() > kGeneralUnreadLimit) {
      ++g.general.dropped;
    } else if (g.general.Push(o)) {
      post = 0;
    }
  }
  if (post >= 0) Post(post);
}

void RxCallback() {
  if (!g.rxEnabled.load()) return;
  const int32_t b = g.board.load();
  if (b < 0) return;
  VCI_CAN_OBJ o{};
  while (g.rxEnabled.load() && VCI_ReadQueObj(static_cast<uint16_t>(b), g.rxQueue, 1, &o) == 1) Dispatch(o, true);
}

void PutS(const char*) {}

void ExceptionCallback(uint8_t funcNo, int32_t err, uint16_t extra, const char* text) {
  try {
    const char* name = funcNo < std::size(kVciFunctionNames) ? kVciFunctionNames[funcNo] : "unknown";
    // The driver's text is an argument, never the format.
    const QString message = QString::asprintf("VCI-Exception: %s (%i / %u) [%s]\n", name, static_cast<int>(err),
                                              static_cast<unsigned>(extra), text ? text : "");
    if (!qApp) {
      std::fprintf(stderr, "%s", message.toLocal8Bit().constData());
      return;
    }
    OnGuiThreadAsync([message] { zplat::MessageBox(message, zplat::MsgIcon::Error); });
  } catch (...) {
  }
}

void CopyText(char* dst, const std::string& s) { std::snprintf(dst, 256, "%s", s.c_str()); }

void ReadBoardConfig(zplat::TRegistry& reg) {
  g.config = XAT_BoardCFG{};
  g.config.board_no = static_cast<uint16_t>(reg.ReadInteger(kSection, "board_no", 0));
  g.config.board_type = reg.ReadInteger(kSection, "board_type", 0);
  CopyText(g.config.sz_brd_name, reg.ReadString(kSection, "sz_brd_name", ""));
  CopyText(g.config.sz_manufacturer, reg.ReadString(kSection, "sz_manufacturer", ""));
  CopyText(g.config.sz_brd_info, reg.ReadString(kSection, "sz_brd_info", ""));
  CopyText(g.config.sz_CardAddString, reg.ReadString(kSection, "sz_CardAddString", ""));
}

// The product version of the hardware registry library, as "01,01,0,0".
bool XAT_CheckProductVersion(const std::string& path, const char* wanted) {
  auto v = zplat::ReadFileVersion(path);
  if (!v) return false;
  unsigned a, b, c, d;
  if (std::sscanf(wanted, "%u,%u,%u,%u", &a, &b, &c, &d) != 4) return false;
  return (*v)[0] == a && (*v)[1] == b && (*v)[2] == c && (*v)[3] == d;
}

// 1 = selection done (or nothing chosen), 0 = the library cannot be used.
int32_t SelectHardware(zplat::TRegistry& reg) {
  // The selection is a dialog: without a widget application (or off its
  // thread) there is nobody to ask, and creating it would abort the process.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || QThread::currentThread() != qApp->thread()) {
    zplat::MessageBox("Cannot show the hardware selection without a window");
    return 0;
  }
  const std::string path = zplat::ProgramDir() + "Xat11reg.so";
  zplat::Library lib;
  if (!XAT_CheckProductVersion(path, "01,01,0,0") || !lib.Load(path)) {
    zplat::MessageBox("Cannot load XAT10Reg.DLL");
    return 0;
  }
  auto select = lib.Function<TXAT_SelectHardware>("XAT_SelectHardware");
  auto install = lib.Function<TXAT_InstallHardware>("XAT_InstallHardware");
  auto getConfig = lib.Function<TXAT_GetConfig>("XAT_GetConfig");
  if (!select || !install || !getConfig) {
    zplat::MessageBox("Cannot map functions in XAT10Reg.DLL");
    return 0;
  }
  if (select(0, &g.config) == 1) {
    reg.WriteString(kSection, "board_no", std::to_string(g.config.board_no));
    reg.WriteString(kSection, "board_type", std::to_string(g.config.board_type));
    reg.WriteString(kSection, "sz_brd_name", g.config.sz_brd_name);
    reg.WriteString(kSection, "sz_manufacturer", g.config.sz_manufacturer);
    reg.WriteString(kSection, "sz_brd_info", g.config.sz_brd_info);
  }
  QCoreApplication::processEvents();
  return 1;
}

void CancelBoard() {
  const int32_t b = g.board.exchange(-1);
  if (b >= 0) VCI_CancelBoard(static_cast<uint16_t>(b));
}

}  // namespace

ZV_EXPORT int32_t kvInitCan(int32_t kbit, uint8_t forceSelection) {
  try {
    // A board still held from an earlier start is given back first, so a
    // retry never leaks one.
    CancelBoard();
    // The hourglass set after a hardware selection is reset on every way out.
    std::unique_ptr<zplat::BusyCursorScope> hourglass;
    {
      zplat::TRegistry reg(zplat::RegRoot::CurrentUser);
      reg.OpenKey(kSettingsKey, true);
      ReadBoardConfig(reg);
      if (g.config.board_type == 0 || forceSelection) {
        if (SelectHardware(reg) == 0) return 0;
        hourglass = std::make_unique<zplat::BusyCursorScope>();
      }
      reg.CloseKey();
    }
    const int32_t h = VCI2_PrepareBoard(g.config.board_type, g.config.board_no, nullptr, 0, PutS, RxCallback,
                                        ExceptionCallback);
    if (h < 0) return h;
    {
      std::lock_guard<std::mutex> lk(g.m);
      g.trace.Clear();
      g.general.Clear();
      g.waiting = g.arrived = false;
      g.awaited = kNone;
    }
    g.rxEnabled = true;
    g.board = h;
    const Btr* btr = nullptr;
    for (const auto& row : kBtrTable)
      if (row.kbit == kbit) btr = &row;
    if (!btr) {
      CancelBoard();
      return VCI_PARA_ERR;
    }
    const uint16_t board = static_cast<uint16_t>(h);
    const int32_t r = VCI_InitCan(board, 0, btr->btr0, btr->btr1, 0);
    if (r != 1) {
      CancelBoard();
      return r;
    }
    VCI_ConfigQueue(board, 0, VCI_TX_QUE, 20, 0, 0, 0, &g.txQueue);
    VCI_ConfigQueue(board, 0, VCI_RX_QUE, 1024, 15, 10, 100, &g.rxQueue);
    VCI_AssignRxQueObj(board, g.rxQueue, VCI_ACCEPT, 0, 0);
    VCI_StartCan(board, 0);
    g.log = std::make_unique<canvoy2::FormLog>();
    return 1;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvSendCanCommand(uint32_t id, const uint8_t* data, uint8_t length) {
  try {
    const int32_t b = g.board.load();
    if (b < 0) return 0;
    // A length the eight data bytes cannot hold is refused, never read past.
    if (length != kCanRemoteRequest && (length > 8 || (length > 0 && !data))) return 0;
    int32_t result = 0;
    if (id < 0x900) {
      result = length == kCanRemoteRequest ? VCI_RequestObj(static_cast<uint16_t>(b), g.txQueue, id, 8)
                                           : VCI_TransmitObj(static_cast<uint16_t>(b), g.txQueue, id, length, data);
    }
    if (LogVisible()) {
      if (length == kCanRemoteRequest)
        LogAdd(FormatLine("Id: 0x%3X   Request-Data", id, nullptr, 0));
      else
        LogAdd(FormatLine("Id: 0x%3X   Send-Data:", id, data, length));
    } else if (id == 0x9FF && g.log) {
      g.log->Show();
    }
    return result;
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvWaitCanAnswer(int32_t timeoutMs, uint32_t id, TCanFrame* frame) {
  try {
    const int32_t b = g.board.load();
    if (b < 0 || !frame) return 0;
    int scan;
    {
      std::lock_guard<std::mutex> lk(g.m);
      g.awaited = id;
      g.waiting = true;
      g.arrived = false;
      scan = g.general.read;
    }
    g.rxEnabled = false;
    const uint32_t start = zplat::GetTickCount();
    const uint32_t limit = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0;
    bool arrived = false;
    for (;;) {
      bool scanned = false;
      {
        std::lock_guard<std::mutex> lk(g.m);
        arrived = g.arrived;
        if (!arrived && scan != g.general.write) {
          scanned = true;
          if (g.general.entry[scan].id == id) {
            // Unread frames before the answer go with it.
            g.slot = g.general.entry[scan];
            g.general.read = zcan::CanRing<VCI_CAN_OBJ>::Next(scan);
            g.arrived = arrived = true;
            g.waiting = false;
            g.awaited = kNone;
          } else {
            scan = zcan::CanRing<VCI_CAN_OBJ>::Next(scan);
          }
        }
      }
      if (arrived) break;
      VCI_CAN_OBJ o{};
      const bool got = VCI_ReadQueObj(static_cast<uint16_t>(b), g.rxQueue, 1, &o) == 1;
      if (got) Dispatch(o, false);
      {
        std::lock_guard<std::mutex> lk(g.m);
        if (g.arrived) {
          arrived = true;
          break;
        }
      }
      if (zplat::TickElapsed(start, limit)) break;
      // Nothing to look at: give the core away briefly instead of spinning.
      if (!got && !scanned) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    g.rxEnabled = true;
    VCI_CAN_OBJ last{};
    {
      std::lock_guard<std::mutex> lk(g.m);
      arrived = g.arrived;
      g.arrived = false;
      g.waiting = false;
      g.awaited = kNone;
      last = g.slot;
    }
    if (arrived) {
      Fill(frame, last);
      return 1;
    }
    if (LogVisible()) {
      Fill(frame, last);
      LogAdd(FormatLine("Keine Antwort, Letzte Empfangsdaten: Id: 0x%3X   Receive-Data:", last.id, frame->Data,
                        zcan::DataBytes(last.len_rtr)));
    }
    return 0;
  } catch (...) {
    g.rxEnabled = true;
    return 0;
  }
}

static int32_t ReadRing(zcan::CanRing<VCI_CAN_OBJ>& ring, TCanFrame* frame, bool log) {
  if (!frame) return 0;
  VCI_CAN_OBJ o{};
  {
    std::lock_guard<std::mutex> lk(g.m);
    if (ring.Empty()) return 0;
    o = ring.entry[ring.read];
    ring.read = zcan::CanRing<VCI_CAN_OBJ>::Next(ring.read);
  }
  Fill(frame, o);
  if (log && LogVisible()) LogAdd(FormatLine("Id: 0x%3X   Receive-Data:", o.id, frame->Data, zcan::DataBytes(o.len_rtr)));
  return 1;
}

ZV_EXPORT int32_t kvReadCanAnswer(TCanFrame* frame) {
  try {
    return ReadRing(g.general, frame, true);
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT int32_t kvReadCanTracedata(TCanFrame* frame) {
  try {
    return ReadRing(g.trace, frame, false);
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT void kvEnableCanEvent(ZHWND hwnd, uint32_t msg) {
  g.hwnd = hwnd;
  g.msg = msg;
  g.posting = true;
}

ZV_EXPORT void kvDisableCanEvent() { g.posting = false; }

ZV_EXPORT int32_t kvCloseCan() {
  try {
    CancelBoard();
    g.log.reset();
  } catch (...) {
  }
  return 0;
}

ZV_EXPORT int32_t kvResetCan() {
  try {
    const int32_t b = g.board.load();
    if (b < 0) return VCI_PARA_ERR;
    return VCI_ResetBoard(static_cast<uint16_t>(b));
  } catch (...) {
    return 0;
  }
}

ZV_EXPORT void kvSetupCanTrace(uint32_t traceId, uint32_t traceByte) {
  std::lock_guard<std::mutex> lk(g.m);
  g.traceId = traceId;
  g.traceByte = traceByte;
}
