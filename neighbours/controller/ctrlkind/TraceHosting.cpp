#include "TraceHosting.h"

#include <QAction>
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <set>
#include <string>

#include "platform/ClassRegistry.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "tracebase/TraceBasisForm.h"

namespace ctrlkind {
namespace {
// An offer's text in the program's language, 8-bit as the window takes it;
// kept for the program's life, since the offer only points to it.
const char* Text(const char* german) {
  static std::set<std::string> texts;
  return texts.insert(zplat::ToAnsi(QCoreApplication::translate("TControllerTyp", german))).first->c_str();
}
}  // namespace

TraceOffer SerialTraceOffer() {
  TraceOffer o;
  // The binary trace selectors of the serial drives.
  o.curves = {{0, Text("Ist-Drehzahl"), "rpm"},        {1, Text("Soll-Drehzahl"), "rpm"},
              {2, Text("Strom"), "mA"},                {7, Text("Ist-Drehzahl ungefiltert"), "rpm"},
              {16, Text("Temperatur"), "\xB0" "C"},   {17, Text("Abtastzähler"), ""},
              {200, Text("Ist-Position"), "Inc"},      {201, Text("Soll-Position"), "Inc"},
              {255, Text("keine"), ""}};
  o.triggers = {{1, Text("Bewegungsstart")}, {2, Text("Position erreicht")}};
  o.bufferMin = 1;
  o.bufferMax = 1000;
  o.sampleTimeMin = 1;
  o.sampleTimeMax = 31;
  o.triggerDelayMax = 1000;
  o.msPerUnit = 1.0f;
  return o;
}

TraceOffer CANopenTraceOffer() {
  TraceOffer o;
  // The trace sources of the CANopen drives, the serial drives' signals.
  o.curves = {{0, Text("Ist-Drehzahl"), "rpm"},        {1, Text("Soll-Drehzahl"), "rpm"},
              {2, Text("Strom"), "mA"},                {7, Text("Ist-Drehzahl ungefiltert"), "rpm"},
              {200, Text("Ist-Position"), "Inc"},      {201, Text("Soll-Position"), "Inc"},
              {255, Text("keine"), ""}};
  o.triggers = {{1, Text("Bewegungsstart")}};
  o.bufferMin = 1;
  o.bufferMax = 500;
  o.sampleTimeMin = 1;
  o.sampleTimeMax = 31;
  o.triggerDelayMax = 1000;
  o.msPerUnit = 1.0f;
  return o;
}

TraceHosting::TraceHosting(QObject* owner, TraceOffer offer) : offer_(std::move(offer)) {
  action_ = new QAction(QCoreApplication::translate("TControllerTyp", "Trace-Fenster..."), owner);
  action_->setObjectName("ActionTraceWindow");
  action_->setToolTip(QCoreApplication::translate("TControllerTyp", "Grafische Analyse der Antriebsparameter"));
}

TraceHosting::~TraceHosting() {
  delete window_.data();  // before the package that holds its code goes
  if (package_) package_->Unload();
}

TTraceBasisForm* TraceHosting::Window() const { return qobject_cast<TTraceBasisForm*>(window_.data()); }

bool TraceHosting::Open(ZHWND mainWindow) {
  try {
    if (!window_) {
      if (!zplat::IsClassRegistered("TTraceForm")) {
        if (!package_) package_ = std::make_unique<zplat::Library>();
        const std::string path = zplat::ProgramDir() + "Scopelane.so";
        if (!package_->IsLoaded() && !package_->Load(path)) {
          error_ = package_->Error();
          zplat::MessageBox(QCoreApplication::translate("TControllerTyp", "Das Trace-Paket \"%1\" konnte nicht geladen werden.")
                                .arg(QString::fromStdString(path)),
                            zplat::MsgIcon::Error);
          return false;
        }
      }
      auto* form = dynamic_cast<TTraceBasisForm*>(zplat::CreateForm("TTraceForm", nullptr));
      if (!form) {
        error_ = "TTraceForm is not registered";
        return false;
      }
      window_ = form;
      form->SetCurveTypes(offer_.curves.data(), static_cast<int32_t>(offer_.curves.size()));
      form->SetTriggerModes(offer_.triggers.data(), static_cast<int32_t>(offer_.triggers.size()));
      form->SetBufferRange(offer_.bufferMin, offer_.bufferMax);
      form->SetSampleTimeRange(offer_.sampleTimeMin, offer_.sampleTimeMax);
      form->SetTriggerDelayMax(offer_.triggerDelayMax);
      form->SetSampleTime(offer_.msPerUnit);
      form->SetHostWindow(mainWindow, false);
    }
    TTraceBasisForm* form = Window();
    form->show();
    form->raise();
    form->activateWindow();
    return true;
  } catch (const std::exception& e) {
    error_ = e.what();
    std::fprintf(stderr, "CtrlKind: trace window: %s\n", e.what());
    return false;
  }
}

// Leaves mode untouched when it returns false.
bool TraceHosting::GetTraceMode(TTraceMode& mode) const {
  TTraceBasisForm* form = Window();
  if (!form) return false;
  form->GetTraceMode(mode);
  return true;
}

void TraceHosting::Sample(int32_t value1, int32_t value2, int32_t timeCode) {
  if (TTraceBasisForm* form = Window()) form->NewSample(value1, value2, timeCode);
}

void TraceHosting::TriggerEvent(int32_t code) {
  if (TTraceBasisForm* form = Window()) form->TriggerEvent(code);
}

}  // namespace ctrlkind
