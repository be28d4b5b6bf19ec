#pragma once
// The help files, the homepage and the support mail, opened with the
// desktop's viewer. Help files keep their stored names ("Zorvan4.chm",
// "vbs55.chm"); what ships beside the program is HTML of the same base name
// ("Zorvan4.html"), which is opened when no file of the stored name exists.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace zhelp {

// Absolute path of the help file to open for a stored name in the program
// folder; empty when neither form exists.
QString HelpFile(const QString& storedName);
// Opens it (at the anchor when one is given); a missing file is reported.
bool OpenHelpFile(const QString& storedName, const QString& anchor, QWidget* parent);
// The program's help: its contents, or the page of a help context.
bool ShowContents(QWidget* parent);
bool ShowContext(int context, QWidget* parent);

// Everything goes out through this; tests record instead of opening.
bool OpenUrl(const QUrl& url);
void SetUrlOpener(std::function<bool(const QUrl&)> opener);

// The maker's homepage and support mail; the mail is string 48.
QString HomepageUrl();
QString SupportMailUrl();

}  // namespace zhelp
