/*
 * Gives each plug-in operation a neutral default, so a derived form overrides just what it needs:
 * commands are sent, offered lines are not consumed and queries answer 0. Init keeps the window
 * handle alone, so an override that needs the choice or node number must store them itself and
 * still call this Init, or MainWindow() stays 0.
 */
#include "ctrlbase/ControllerTypBasis.h"

#include <QTimer>

TControllerTypBasisForm::TControllerTypBasisForm(QWidget* owner) : QWidget(owner) {
  setObjectName("ControllerTypBasisForm");
  // The form owns the timer as its parent. It is not started here; a plug-in connects and starts
  // it.
  QueueStatusTimer = new QTimer(this);
  QueueStatusTimer->setObjectName("QueueStatusTimer");
  QueueStatusTimer->setInterval(200);
}

TControllerTypBasisForm::~TControllerTypBasisForm() = default;

void TControllerTypBasisForm::Init(ZHWND mainWindow, SContTyp, int32_t) { mainWindow_ = mainWindow; }
void TControllerTypBasisForm::SetActionBar(QWidget*, int32_t) {}
void TControllerTypBasisForm::SetPopupBar(QMenu*, int32_t) {}
int32_t TControllerTypBasisForm::FilterCommand(CommandTyp) { return kFilterSend; }
int32_t TControllerTypBasisForm::OfferLine(const std::string&) { return 0; }
bool TControllerTypBasisForm::GetParameterLines(int32_t, std::string&) { return false; }
void TControllerTypBasisForm::SuspendBackground() {}
void TControllerTypBasisForm::ResumeBackground() {}
void TControllerTypBasisForm::GetCommand(std::string& text, int32_t& waitMode, int32_t& sendMode) {
  text.clear();
  waitMode = 0;
  sendMode = 0;
}
void TControllerTypBasisForm::PutResult(const std::string&) {}
void TControllerTypBasisForm::BeforeSend() {}
void TControllerTypBasisForm::SetPassiveMode(bool) {}
void TControllerTypBasisForm::GetTraceMode(TTraceMode&) {}
void TControllerTypBasisForm::TraceSample(int32_t, int32_t, int32_t) {}
int32_t TControllerTypBasisForm::Query(int32_t) { return 0; }
