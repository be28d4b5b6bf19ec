/*
 * Turns a stored help name into a file of the program folder and hands it to the desktop as a URL.
 * HelpFile chooses the path, OpenHelpFile reports a miss or adds the anchor, and ShowContents and
 * ShowContext feed it the name held in string 50. The URL then goes through OpenUrl, where an
 * opener that was set takes the place of the desktop's own.
 */
#include "ui/Help.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "core/MainStrings.h"
#include "core/Records.h"
#include "platform/Codec1252.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

namespace zhelp {
namespace {
// The static is built on first use, so an opener can be set at any time; an empty one means the
// desktop.
std::function<bool(const QUrl&)>& Opener() {
  static std::function<bool(const QUrl&)> opener;
  return opener;
}
}  // namespace

bool OpenUrl(const QUrl& url) {
  if (Opener()) return Opener()(url);
  return QDesktopServices::openUrl(url);
}

void SetUrlOpener(std::function<bool(const QUrl&)> opener) { Opener() = std::move(opener); }

QString HelpFile(const QString& storedName) {
  // Only a plain name in the program folder: a stored text never leads elsewhere.
  if (storedName.isEmpty() || storedName.contains(QLatin1Char('/')) || storedName.contains(QLatin1Char('\\')) ||
      storedName.contains(QLatin1String("..")))
    return QString();
  const std::string dir = Ini.ProgramDir.empty() ? zplat::ProgramDir() : Ini.ProgramDir;
  const QString stored = QString::fromStdString(zplat::ResolveStoredPath(dir, zplat::ToAnsi(storedName)));
  if (QFileInfo(stored).isFile()) return stored;
  // Only the last extension goes: "a.b.chm" is looked for as "a.b.html".
  const QString base = QFileInfo(storedName).completeBaseName();
  const QString html = QString::fromStdString(zplat::ResolveStoredPath(dir, zplat::ToAnsi(base + ".html")));
  if (QFileInfo(html).isFile()) return html;
  return QString();
}

bool OpenHelpFile(const QString& storedName, const QString& anchor, QWidget* parent) {
  const QString file = HelpFile(storedName);
  if (file.isEmpty()) {
    zplat::MessageBox(zcore::LoadStr(72).replace(QStringLiteral("%s"), storedName), zplat::MsgIcon::Warning,
                      zplat::MsgButtons::OK, QString(), 0, parent);
    return false;
  }
  // The anchor is set as a fragment, not joined to the path, so a "#" in a folder name stays part
  // of the path.
  QUrl url = QUrl::fromLocalFile(file);
  if (!anchor.isEmpty()) url.setFragment(anchor);
  return OpenUrl(url);
}

bool ShowContents(QWidget* parent) { return OpenHelpFile(zcore::LoadStr(50), QString(), parent); }

bool ShowContext(int context, QWidget* parent) {
  return OpenHelpFile(zcore::LoadStr(50), QStringLiteral("context-%1").arg(context), parent);
}

QString HomepageUrl() { return QStringLiteral("https://www.kestrowan.com/"); }

QString SupportMailUrl() { return zcore::LoadStr(48); }

}  // namespace zhelp
