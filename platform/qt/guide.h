// The user guide that F1 opens.
#pragma once

#include <QString>
#include <QUrl>

namespace korvane::platform::qt {

// The user guide in the window's language (korvane-guide.html, in Japanese and English, or
// korvane-guide.en.html, korvane-guide.de.html): next to the executable, in the installed data
// folder relative to it (../share/korvane/), or in the build tree's copy of that folder, seen from
// an executable at the top of the build tree or one level below it. Empty when none is there.
QString FindGuide();
// The guide's address at the section of a help context ("#0x20066").
QUrl GuideUrl(const QString& guidePath, unsigned context);

}  // namespace korvane::platform::qt
