#include "core/ScriptModul.h"

#include <QCoreApplication>
#include <QVariant>
#include <QVariantList>
#include <QWidget>
#include <cstring>
#include <exception>

#include "platform/Dialogs.h"
#include "scriptcontrol/Dispatch.h"

TScriptModul* ScriptModul = nullptr;

namespace {

const QString kProgId = QString::fromLatin1(kVexcomProgId);

// An invalid QVariant becomes an empty variant, a string stays a string, and everything else goes
// through toInt, so a fraction or a value beyond int does not survive.
vbs::Variant ToVariant(const QVariant& v) {
  if (!v.isValid()) return vbs::Variant();
  if (v.typeId() == QMetaType::QString) return vbs::Variant::Str(v.toString());
  return vbs::Variant::Long(v.toInt());
}

}  // namespace

std::shared_ptr<vbs::IDispatchLike> TScriptModul::MakeDispatch(std::shared_ptr<TVexcomClassImpl> object,
                                                               std::shared_ptr<TAutomationWindow> window) {
  using Arg = vbs::SimpleDispatch::Arg;
  auto d = std::make_shared<vbs::SimpleDispatch>(kProgId, QStringLiteral("IVexcomClass"));
  for (const TVexcomMember& m : TVexcomClassImpl::Members()) {
    std::vector<Arg> args;
    // One letter per argument: 'i' means I4 and any other letter means BStr, so "is" gives I4,
    // BStr.
    for (const char* p = m.InSignature; *p; ++p) args.push_back(*p == 'i' ? Arg::I4 : Arg::BStr);
    const std::string name = m.Name;
    // The handler keeps the object and the window it calls alive while a
    // script still holds the object.
    d->Add(QString::fromLatin1(m.Name), args, [object, window, name](std::vector<vbs::Variant>& a) -> vbs::Variant {
      QVariantList in;
      for (const vbs::Variant& v : a) {
        if (v.IsString()) in.push_back(v.StrVal());
        else in.push_back(QVariant(static_cast<int>(v.IntegralVal())));
      }
      QVariant result;
      QString error;
      // Invoke reports failure by its return value; the engine expects an exception, so the error
      // text is carried over in one.
      if (!object->Invoke(name, in, result, error))
        throw vbs::ScriptException(vbs::kDispException, error, kProgId);
      return ToVariant(result);
    });
  }
  return d;
}

TScriptModul::TScriptModul(QObject* owner, TZorvanApp* app, std::shared_ptr<TAutomationWindow> window)
    : QObject(owner), window_(std::move(window)) {
  setObjectName(QStringLiteral("ScriptModul"));
  // The object gets only a raw window pointer. window_ is declared before the other members and so
  // is destroyed after them, and the dispatch handlers hold their own share.
  vexcom_ = std::make_shared<TVexcomClassImpl>(app, window_.get());
  mc_ = MakeDispatch(vexcom_, window_);
  control_ = std::make_unique<vbs::ScriptControl>();
  // These callbacks capture this, which is valid because the host owns the control and destroys it
  // first in its destructor.
  control_->OnError = [this] { ScriptError(); };
  control_->OnTimeout = [this] { ScriptUserEnd(); };
  control_->SetTimeoutHandler([this] { return AskEndAtTimeout() ? vbs::TimeoutChoice::End : vbs::TimeoutChoice::Continue; });
  // CreateObject of the program's own class: a new object of its own
  // (its own binary values) on the same program.
  control_->SetObjectFactory([app, w = window_](const QString& progId) -> std::shared_ptr<vbs::IDispatchLike> {
    // The ProgID is compared without regard to case; any other gets nullptr, meaning this factory
    // does not supply it.
    if (progId.compare(kProgId, Qt::CaseInsensitive) != 0) return nullptr;
    return MakeDispatch(std::make_shared<TVexcomClassImpl>(app, w.get()), w);
  });
}

TScriptModul::~TScriptModul() {
  // Clears the global only if it names this host, so deleting another instance leaves it alone.
  if (ScriptModul == this) ScriptModul = nullptr;
  // The control first: a script still running stops, and its objects go.
  control_.reset();
  mc_.reset();
  vexcom_.reset();
}

bool TScriptModul::LoadScript(QWidget* site, int32_t timeoutMs, const QString& text) {
  site_ = site;
  // Removes what an earlier script left behind. MC has to be added after this and before AddCode,
  // since the global code may already use it.
  control_->Reset();
  control_->SetTimeout(timeoutMs);
  control_->SetSiteWindow(site);
  if (!control_->AddObject(QStringLiteral("MC"), mc_, false)) {
    ScriptError();
    return false;
  }
  // Decided by AddCode's own answer: ScriptError has reset the control
  // by the time it returns. The script's global code may have deleted
  // the host (through a member that lets events through).
  QPointer<TScriptModul> self(this);
  const bool ok = control_->AddCode(text);
  // The order matters: self is tested before control_ is read, because a deleted host has no
  // control left.
  return ok && self && control_->Error().Number == 0;
}

void TScriptModul::RunMain() {
  QPointer<TScriptModul> self(this);
  try {
    control_->Run(QStringLiteral("Main"), {});
    if (self) control_->Reset();
  } catch (...) {
    // Errors of the script have been shown by ScriptError.
  }
}

void TScriptModul::ScriptError() {
  const vbs::ErrorObject& e = control_->Error();
  // This one error number is passed over silently: no box, and no reset either.
  if (e.Number == vbs::kEFail) return;
  const QString text = ErrorMessage(e);
  // The text is already built, so nothing is read from the control after the box, during which the
  // host may be deleted.
  QPointer<TScriptModul> self(this);
  zplat::MessageBox(text, zplat::MsgIcon::Error, zplat::MsgButtons::OK, QString(), 0, site_.data());
  if (self) control_->Reset();
}

void TScriptModul::ScriptUserEnd() { control_->Reset(); }

void TScriptModul::StopScript() { control_->Reset(); }

bool TScriptModul::IsRunning() const { return control_->IsRunning(); }

QString TScriptModul::ErrorMessage(const vbs::ErrorObject& e) {
  QString m = e.Source + QStringLiteral(":\n'") + e.Description + QStringLiteral("' in Line ") +
              QString::number(e.Line) + QStringLiteral(", Col. ") + QString::number(e.Column);
  if (!e.Text.isEmpty()) m += QStringLiteral("\n-> ") + e.Text;
  m += QStringLiteral("\n(Errorcode=") + QString::number(e.Number) + QLatin1Char(')');
  return m;
}

int32_t TScriptModul::TimeoutMs(int64_t seconds) { return vbs::ScriptControl::TimeoutFromSeconds(seconds); }

bool TScriptModul::AskEndAtTimeout() {
  const int r = zplat::MessageBox(
      QCoreApplication::translate("TScriptModul",
                                  "Das Script läuft länger als die eingestellte Zeit.\nSoll das Script beendet werden?"),
      zplat::MsgIcon::Question, zplat::MsgButtons::YesNo, QString(), zplat::IDNO, site_.data());
  return r == zplat::IDYES;
}
