#pragma once
// The application object with an open connection to the protocol plug-in
// double, a main window that also serves the transfer (file lines, upload
// window) and a controller-type form that logs its queries into the
// double's call log, so one log shows the whole order.
#include <stdexcept>

#include "CoreFixture.h"
#include "core/FileTransfer.h"
#include "platform/Dialogs.h"

class TransferWindow : public FakeMainWindow, public TTransferWindow {
 public:
  bool PrepareUpload(TUploadKind kind) override {
    prepared.push_back(static_cast<int32_t>(kind));
    if (!prepareAnswer) return false;
    upload.clear();
    return true;
  }
  void WriteUpload(const std::string& line) override {
    if (throwOnWrite) throw std::runtime_error("write failed");
    upload.push_back(line);
  }
  bool GetTransferLines(std::vector<std::string>& lines, bool forDownload) override {
    asked.push_back(forDownload);
    if (!linesAnswer) return false;
    lines = fileLines;
    return true;
  }
  std::vector<std::string> fileLines, upload;
  std::vector<int32_t> prepared;
  std::vector<bool> asked;
  bool prepareAnswer = true, linesAnswer = true, throwOnWrite = false;
};

class QueryController : public FakeController {
 public:
  int32_t Query(int32_t code) override {
    fakeprot::Log("Query(" + std::to_string(code) + ")");
    if (code == throwOn) throw std::runtime_error("plug-in failed");
    return 1;
  }
  bool GetParameterLines(int32_t index, std::string& text) override {
    fakeprot::Log("GetParameterLines(" + std::to_string(index) + ")");
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size()) return false;
    text = parameters[static_cast<std::size_t>(index)];
    return true;
  }
  std::vector<std::string> parameters;
  int32_t throwOn = -1;
};

class TransferTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto w = std::make_unique<TransferWindow>();
    tw = w.get();
    window = std::move(w);
    ASSERT_NO_FATAL_FAILURE(MakeConnectedApp());
    zplat::ClearDialogLog();
    Ini.NodeNr = 4;
    Ini.NodePrefix = "4";
    NodeExplorer.NodesFound = 2;
  }
  QueryController* Controller() {
    auto* c = new QueryController;
    app->AttachControllerForm(c);
    return c;
  }
  // Answers of the plug-in's waits, each one line (result 1).
  static void Answers(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> g(fakeprot::S().m);
    for (const auto& l : lines) fakeprot::S().waits.push_back({1, l});
  }
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& c : fakeprot::CallsOf("kvSendMotionCommand(")) out.push_back(c.substr(20, c.size() - 21));
    return out;
  }
  // The one message box shown: text and icon.
  static std::pair<QString, zplat::MsgIcon> Box() {
    const auto& log = zplat::DialogLog();
    if (log.size() != 1) return {QStringLiteral("<%1 boxes>").arg(log.size()), zplat::MsgIcon::Question};
    return {log[0].request.text, log[0].request.icon};
  }
  TransferWindow* tw = nullptr;
};
